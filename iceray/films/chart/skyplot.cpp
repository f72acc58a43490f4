// Sky projection, clipping, scaling and marking; grid and legend.
#include "iceray/films/chart/skyplot.h"

#include <cmath>

#include "iceray/films/chart/postscript.h"
#include "iceray/films/chart/viewarea.h"
#include "iceray/math/viewturn.h"
#include "platform/elementary.h"
#include "platform/elementary_pairs.h"

namespace iceray {

using platform::facos;
using platform::fatan2;
using platform::fcos;
using platform::fsin;
using platform::ftan;

void setViewAngles(Chart& p) {
  auto& pj = p.s.projst;
  const math::ViewTurn t = math::ViewTurn::ofDegrees(pj.velev, pj.vazim, pj.vroll, p.s.consts.raddeg);
  pj.sinve = t.sinve, pj.cosve = t.cosve;
  pj.sinva = t.sinva, pj.cosva = t.cosva;
  pj.sinvr = t.sinvr, pj.cosvr = t.cosvr;
}

void markChartPoint(Chart& p, float px, float py, char mark) { markChartPoint(p, chartMark(p.s.viewst, px, py), px, py, mark); }

void markChartPoint(Chart& p, ChartMark kind, float px, float py, char mark) {
  // Counted before the kind is looked at, so a None point counts too. The replay adds the page
  // dots it writes directly to the same counter.
  p.d.pointsMarked += 1;
  switch (kind) {
    case ChartMark::PageDot:
      writePostscriptPoint(p, px, py, mark);
      break;
    case ChartMark::ScreenDot:
      // The cast cuts towards zero: position 10.9 falls in pixel 10.
      p.g.drawpoint(static_cast<std::int32_t>(px), static_cast<std::int32_t>(py));
      break;
    case ChartMark::AnalysisHit:
      markAnalysisHit(p, px, py);
      break;
    case ChartMark::None:
      break;
  }
}

// projectDirection leaves its result in rayst.uplot and vplot, where plotuv picks it up; a
// direction it rejects marks nothing.
void plotdir(Chart& p, const float d[3]) {
  if (projectDirection(p.s, d)) plotuv(p);
}

void plotuv(Chart& p) {
  float px, py;
  if (chartPosition(p.s, px, py)) markChartPoint(p, px, py);
}

namespace {

// The order matters because skygrid takes the first nelev entries: 1 gives the horizon, 3 thicken
// it by a tenth of a degree on either side, 11 add the circles up to 80 degrees, and 19 add those
// below the horizon.
constexpr float kElevations[19] = {0.0f,   -0.1f,  0.1f,   10.0f,  20.0f,  30.0f,  40.0f,
                                   50.0f,  60.0f,  70.0f,  80.0f,  -10.0f, -20.0f, -30.0f,
                                   -40.0f, -50.0f, -60.0f, -70.0f, -80.0f};

float azimuthAt(int k) {  // 0, 10, ..., 180, then -10, ..., -170 degrees
  return k <= 19 ? 10.0f * static_cast<float>(k - 1) : -10.0f * static_cast<float>(k - 19);
}

}  // namespace

void skygrid(Chart& p, std::int32_t nelev, std::int32_t nazim) {
  const auto& c = p.s.consts;
  const std::int32_t N = c.npts;
  for (std::int32_t k = 1; k <= nelev && k <= 19; ++k) {
    const float e = kElevations[k - 1];
    // Circles nearer the poles are shorter and get fewer points: with npts 100 the horizon has 100
    // points per half, the 80 degree circle 10 * 100 / 90 = 11.
    const auto m = static_cast<std::int32_t>((90.0f - std::fabs(e)) * static_cast<float>(N) / 90.0f);
    const float delta = c.pi / static_cast<float>(m - 1);
    // The sign is turned, so elevation 30 gives z = -0.5 and r = 0.87; the azimuth lines below
    // turn theirs as well.
    const float er = -e / c.raddeg;
    const float r = fcos(er);
    const float z = fsin(er);
    float alpha = 0.0f;
    for (std::int32_t i = 0; i < m; ++i) {
      const float sa = fsin(alpha), ca = fcos(alpha);
      // alpha runs over half a circle only; d1 and d2 mirror each other in x and so cover both
      // halves, meeting at the two ends.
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
      // N steps from -80 degrees would reach +100, over the pole. Stopping at 80 leaves the polar
      // caps free, where the lines would crowd together.
      if (h > hmax) break;
    }
  }
  // Boundary circle: 200 chart points; the last ones overlap the first.
  const float delta = c.pi / static_cast<float>(N - 1);
  // These points lie on the circle of radius 1 in chart coordinates, so they are set directly
  // without a projection; plotuv still clips them to the viewing area.
  float alpha = 0.0f;
  for (std::int32_t i = 0; i < 2 * N; ++i) {
    p.s.rayst.uplot = fcos(alpha);
    p.s.rayst.vplot = fsin(alpha);
    plotuv(p);
    alpha = alpha + delta;
  }
}

void drawLegend(Chart& p) {
  static const textio::Format i2("(I2)");
  auto& g = p.g;
  const std::int32_t ixmax = p.s.screen.ixmax;
  g.loadfont(10);
  std::int32_t y = 5;
  for (std::int32_t k = 1; k <= kClasses; ++k) {
    // Written as a negation so that a NaN weight is skipped too. A skipped class leaves no gap, as
    // y moves on only after a drawn one: the third one drawn sits at 35, whatever its number.
    if (!(p.runSpec.crystals.wclass[k - 1] > 1.0E-6f)) continue;
    g.pencolor(p.runSpec.crystals.colcls[k - 1]);
    g.drawrect(ixmax - 15, y, ixmax - 5, y + 10, 1);
    textio::Text<100> label;
    textio::writeInternal(label, i2, {k});
    g.drawtext(ixmax - 29, y, label);
    y = y + 15;
  }
}

}  // namespace iceray
