// The chart point of a direction: turned into the viewing frame, projected (azimuthal equidistant
// or gnomonic) and clipped to the viewing area, then scaled to the drawing area. Functions of the
// state groups alone (view, projection, screen), so a worker computes its rays' points itself.
#include "iceray/films/chart/chartpoint.h"

#include <cmath>

#include "iceray/math/viewturn.h"
#include "iceray/render/projection.h"
#include "platform/elementary.h"
#include "platform/elementary_pairs.h"

namespace iceray {

using platform::facos;
using platform::fatan2;
using platform::ftan;

namespace {

// The direction in the viewing frame (X, Z) and its chart radius rho, as projectDirection computes
// them; false where it projects nothing.
bool frameAndRadius(const IcerayState& s, const float d[3], float& X, float& Z, float& rho) {
  const auto& pj = s.projst;
  const math::ViewTurn turn{pj.sinve, pj.cosve, pj.sinva, pj.cosva, pj.sinvr, pj.cosvr};
  float Y;
  if (!turn.apply(d, X, Y, Z)) return false;  // behind the view
  if (std::fabs(Z) < 1.0E-6f && std::fabs(X) < 1.0E-6f) return false;  // on the view axis
  if (pj.iproj != 0) {
    if (std::fabs(Y) > 1.0f) return false;
    rho = facos(std::fabs(Y)) / s.consts.pihalf;
  } else {
    if (Y < 0.01f || std::fabs(Y) > 1.0f) return false;
    rho = ftan(facos(Y));
  }
  return true;
}

}  // namespace

bool chartPointOf(const IcerayState& s, const float d[3], float& u, float& v) {
  float X, Z, rho;
  if (!frameAndRadius(s, d, X, Z, rho)) return false;
  const float phi = fatan2(Z, -X);
  const platform::SinCos ph = platform::fsincos(phi);
  u = rho * ph.c;
  v = -rho * ph.s;
  return true;
}

bool projectDirection(IcerayState& s, const float d[3]) { return chartPointOf(s, d, s.rayst.uplot, s.rayst.vplot); }

// The bound: X, Z and rho are the floats chartPointOf computes, and with phi* = atan2(Z, -X)
// exactly, cos phi* = -X/h and sin phi* = Z/h (h = hypot(X, Z) > 0 off the view axis), which the
// estimate evaluates in double (relative error below 2^-50). chartPointOf's phi is the double
// atan2 (within an ulp of phi*) rounded to single, |phi| <= pi: within 2^-23 of phi*; its cosine
// and sine, each correctly rounded (below 1 in magnitude), are within 2^-25 of those of phi, so
// within 2^-23 + 2^-25 of cos phi*, sin phi*; the product with rho rounds by at most 2^-24 rho. So
// |uplot - rho cos phi*| <= 1.75 * 2^-23 rho, the same for vplot; err = 4 * 2^-23 rho covers it
// with room for the double evaluation and for a library's last-ulp errors.
ChartPointEstimate estimateChartPoint(const IcerayState& s, const float d[3]) {
  ChartPointEstimate e;
  float X, Z, rho;
  if (!frameAndRadius(s, d, X, Z, rho)) return e;
  const double x = X, z = Z, r = rho;
  const double k = r / std::sqrt(x * x + z * z);
  e.projected = true;
  e.u = -x * k;
  e.v = -z * k;
  e.err = r * 0x1p-21;
  return e;
}

namespace {

// F7.2 holds -999.99 ... 9999.99; 9999.995 and above round to 10000.00.
bool fitsPageField(float x) { return x < 9999.995f && x > -999.995f; }

}  // namespace

bool chartPosition(const IcerayState& s, float& px, float& py) {
  return chartPositionOf(s, s.rayst.uplot, s.rayst.vplot, px, py);
}

bool chartPositionOf(const IcerayState& s, float u, float w, float& px, float& py) {
  const auto& v = s.viewst;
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

bool areaFitsPage(const IcerayState& s) {
  // The drawing position is monotonic in each of u and w (float products and sums round
  // monotonically), and the page fields are intervals: the corners decide for the whole area.
  const auto& v = s.viewst;
  float px, py;
  return v.vmax > 0.0f && chartPositionOf(s, v.umin, v.vmin, px, py) && chartPositionOf(s, v.umax, v.vmax, px, py);
}

bool isPageDot(const IcerayState& s, const ChartPointEstimate& e, const float d[3], bool areaFits) {
  using render::sideOf;
  if (!e.projected) return false;
  const auto& v = s.viewst;
  const int below[2] = {sideOf(e.v, e.err, v.vmin), sideOf(e.u, e.err, v.umin)};
  const int above[2] = {sideOf(e.v, e.err, v.vmax), sideOf(e.u, e.err, v.umax)};
  if (below[0] < 0 || below[1] < 0 || above[0] > 0 || above[1] > 0) return false;  // outside the area
  if (areaFits && below[0] > 0 && below[1] > 0 && above[0] < 0 && above[1] < 0) return true;  // inside
  float u, w, px, py;
  return chartPointOf(s, d, u, w) && chartPositionOf(s, u, w, px, py);
}

}  // namespace iceray
