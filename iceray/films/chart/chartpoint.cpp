// The chart point of a direction: turned into the viewing frame, projected (azimuthal equidistant
// or gnomonic) and clipped to the viewing area, then scaled to the drawing area. Functions of the
// state groups alone (view, projection, screen), so a worker computes its rays' points itself.
#include "iceray/films/chart/chartpoint.h"

#include <cmath>

#include "iceray/math/viewturn.h"
#include "platform/elementary.h"
#include "platform/elementary_pairs.h"

namespace iceray {

using platform::facos;
using platform::fatan2;
using platform::ftan;

bool projectDirection(IcerayState& s, const float d[3]) {
  const auto& pj = s.projst;
  const math::ViewTurn turn{pj.sinve, pj.cosve, pj.sinva, pj.cosva, pj.sinvr, pj.cosvr};
  float X, Y, Z;
  if (!turn.apply(d, X, Y, Z)) return false;  // behind the view
  if (std::fabs(Z) < 1.0E-6f && std::fabs(X) < 1.0E-6f) return false;  // on the view axis
  float rho;
  if (pj.iproj != 0) {
    if (std::fabs(Y) > 1.0f) return false;
    rho = facos(std::fabs(Y)) / s.consts.pihalf;
  } else {
    if (Y < 0.01f || std::fabs(Y) > 1.0f) return false;
    rho = ftan(facos(Y));
  }
  const float phi = fatan2(Z, -X);
  const platform::SinCos ph = platform::fsincos(phi);
  s.rayst.uplot = rho * ph.c;
  s.rayst.vplot = -rho * ph.s;
  return true;
}

namespace {

// F7.2 holds -999.99 ... 9999.99; 9999.995 and above round to 10000.00.
bool fitsPageField(float x) { return x < 9999.995f && x > -999.995f; }

}  // namespace

bool chartPosition(const IcerayState& s, float& px, float& py) {
  const auto& v = s.viewst;
  const float u = s.rayst.uplot, w = s.rayst.vplot;
  if (w < v.vmin || w > v.vmax || u < v.umin || u > v.umax) return false;
  const float scale = (static_cast<float>(s.screen.iymax) * 0.5f) / v.vmax;
  px = u * scale + static_cast<float>(s.screen.ixmax) * 0.5f;
  py = static_cast<float>(s.screen.iymax) * 0.5f - w * scale;
  // A point that cannot be placed is left out: on the page, one whose coordinate would not fit
  // its F7.2 field (beyond 9999.99 mm, ten metres off the paper; the record would be asterisks);
  // on the screen, one beyond the pixel integers.
  if (v.postscript()) return fitsPageField(py + 10.0f) && fitsPageField(px + 13.5f);
  return std::fabs(px) < 1.0E9f && std::fabs(py) < 1.0E9f;
}

bool inAnalysisWindow(const Viewst& v, float px, float py) {
  return !(px < static_cast<float>(v.ix1) || px > static_cast<float>(v.ix2) || py < static_cast<float>(v.iy1) ||
           py > static_cast<float>(v.iy2));
}

ChartMark chartMark(const Viewst& v, float px, float py) {
  if (v.postscript()) return ChartMark::PageDot;
  if (!v.recording()) return ChartMark::ScreenDot;
  return inAnalysisWindow(v, px, py) ? ChartMark::AnalysisHit : ChartMark::None;
}

ChartMark chartMarkOfRay(const IcerayState& s, bool projected, float& px, float& py) {
  if (!projected || !chartPosition(s, px, py)) return ChartMark::None;
  return chartMark(s.viewst, px, py);
}

}  // namespace iceray
