// Sky projection, clipping, scaling and marking; grid and legend.
#include "iceray/display/skyplot.h"

#include <cmath>

#include "iceray/display/postscript.h"
#include "iceray/display/viewarea.h"
#include "iceray/math/viewturn.h"
#include "platform/elementary.h"
#include "platform/elementary_pairs.h"

namespace iceray {

using platform::facos;
using platform::fatan2;
using platform::fcos;
using platform::fsin;
using platform::ftan;

void setViewAngles(Program& p) {
  auto& pj = p.s.projst;
  const math::ViewTurn t = math::ViewTurn::ofDegrees(pj.velev, pj.vazim, pj.vroll, p.s.consts.raddeg);
  pj.sinve = t.sinve, pj.cosve = t.cosve;
  pj.sinva = t.sinva, pj.cosva = t.cosva;
  pj.sinvr = t.sinvr, pj.cosvr = t.cosvr;
}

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
  if (v.ips == 1) return fitsPageField(py + 10.0f) && fitsPageField(px + 13.5f);
  return std::fabs(px) < 1.0E9f && std::fabs(py) < 1.0E9f;
}

void markChartPoint(Program& p, float px, float py, char mark) {
  p.d.pointsMarked += 1;
  if (p.postscript()) {
    writePostscriptPoint(p, px, py, mark);
  } else if (!p.recording()) {
    p.g.drawpoint(static_cast<std::int32_t>(px), static_cast<std::int32_t>(py));
  } else {
    markAnalysisHit(p, px, py);
  }
}

void plotdir(Program& p, const float d[3]) {
  if (projectDirection(p.s, d)) plotuv(p);
}

void plotuv(Program& p) {
  float px, py;
  if (chartPosition(p.s, px, py)) markChartPoint(p, px, py);
}

namespace {

constexpr float kElevations[19] = {0.0f,   -0.1f,  0.1f,   10.0f,  20.0f,  30.0f,  40.0f,
                                   50.0f,  60.0f,  70.0f,  80.0f,  -10.0f, -20.0f, -30.0f,
                                   -40.0f, -50.0f, -60.0f, -70.0f, -80.0f};

float azimuthAt(int k) {  // 0, 10, ..., 180, then -10, ..., -170 degrees
  return k <= 19 ? 10.0f * static_cast<float>(k - 1) : -10.0f * static_cast<float>(k - 19);
}

}  // namespace

void skygrid(Program& p, std::int32_t nelev, std::int32_t nazim) {
  const auto& c = p.s.consts;
  const std::int32_t N = c.npts;
  for (std::int32_t k = 1; k <= nelev && k <= 19; ++k) {
    const float e = kElevations[k - 1];
    const auto m = static_cast<std::int32_t>((90.0f - std::fabs(e)) * static_cast<float>(N) / 90.0f);
    const float delta = c.pi / static_cast<float>(m - 1);
    const float er = -e / c.raddeg;
    const float r = fcos(er);
    const float z = fsin(er);
    float alpha = 0.0f;
    for (std::int32_t i = 0; i < m; ++i) {
      const float sa = fsin(alpha), ca = fcos(alpha);
      const float d1[3] = {r * sa, r * ca, z};
      plotdir(p, d1);
      const float d2[3] = {-r * sa, r * ca, z};
      plotdir(p, d2);
      alpha = alpha + delta;
    }
  }
  for (std::int32_t k = 1; k <= nazim && k <= 36; ++k) {
    const float A = -azimuthAt(k) / c.raddeg;
    const float delta = c.pi / static_cast<float>(N - 1);
    const float hmax = 80.0f / c.raddeg;
    float h = -80.0f / c.raddeg;
    const float sA = fsin(A), cA = fcos(A);
    for (std::int32_t i = 0; i < N; ++i) {
      const float ch = fcos(h);
      const float d[3] = {ch * sA, ch * cA, fsin(h)};
      plotdir(p, d);
      h = h + delta;
      if (h > hmax) break;
    }
  }
  // Boundary circle: 200 chart points; the last ones overlap the first.
  const float delta = c.pi / static_cast<float>(N - 1);
  float alpha = 0.0f;
  for (std::int32_t i = 0; i < 2 * N; ++i) {
    p.s.rayst.uplot = fcos(alpha);
    p.s.rayst.vplot = fsin(alpha);
    plotuv(p);
    alpha = alpha + delta;
  }
}

void drawLegend(Program& p) {
  static const textio::Format i2("(I2)");
  auto& g = p.g;
  const std::int32_t ixmax = p.s.screen.ixmax;
  g.loadfont(10);
  std::int32_t y = 5;
  for (std::int32_t k = 1; k <= 11; ++k) {
    if (!(p.d.wclass[k - 1] > 1.0E-6f)) continue;
    g.pencolor(p.d.colcls[k - 1]);
    g.drawrect(ixmax - 15, y, ixmax - 5, y + 10, 1);
    textio::Text<100> label;
    textio::writeInternal(label, i2, {k});
    g.drawtext(ixmax - 29, y, label);
    y = y + 15;
  }
}

}  // namespace iceray
