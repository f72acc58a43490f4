// The estimate of a chart point (films/chart/chartpoint.h), which a --chart none run's films decide
// pixels and page dots from, against the exact chart point: its bound holds with room, and every
// pixel and page dot it decides is the exact point's, over random directions and over directions
// aimed at the pixels' edges and the viewing area's, in both chart projections, turned views, a
// wide and a narrow field; the exact point is needed for only a few rays in a hundred.
#include "iceray/films/chart/chartpoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "iceray/crystal/crystalclass.h"
#include "iceray/films/chartview.h"
#include "iceray/iceray_fixture.h"
#include "iceray/math/constants.h"
#include "iceray/math/viewturn.h"
#include "iceray/render/projection.h"

namespace {

using iceray::ChartPointEstimate;
using iceray::IcerayState;
using iceray::render::ImageGeometry;

struct View {
  const char* name;
  std::int32_t iproj;  // 0 gnomonic, 1 equidistant
  float velev, vazim, vroll;
  float vmax;  // the viewing area: [-4/3 vmax, 4/3 vmax] x [-vmax, vmax]
  std::int32_t height;
};

IcerayState viewState(const View& v) {
  IcerayState s;
  s.consts = iceray::startConstants();
  auto& pj = s.projst;
  pj.iproj = v.iproj;
  pj.velev = v.velev, pj.vazim = v.vazim, pj.vroll = v.vroll;
  const auto t = iceray::math::ViewTurn::ofDegrees(v.velev, v.vazim, v.vroll, 180.0f / iceray::math::programPi());
  pj.sinve = t.sinve, pj.cosve = t.cosve, pj.sinva = t.sinva, pj.cosva = t.cosva, pj.sinvr = t.sinvr, pj.cosvr = t.cosvr;
  s.viewst.vmax = v.vmax, s.viewst.vmin = -v.vmax;
  s.viewst.umax = v.vmax * 4.0f / 3.0f, s.viewst.umin = -s.viewst.umax;
  s.viewst.ips = iceray::Viewst::kPostscript;
  s.screen.ixmax = 270, s.screen.iymax = 190;
  return s;
}

// Tallies of one view's directions.
struct Tally {
  int directions = 0, projected = 0, pixelsOpen = 0, shown = 0;
  double worstBound = 0;  // the largest |exact - estimate| / err
};

void check(const IcerayState& s, const ImageGeometry& g, const float d[3], Tally& t) {
  t.directions += 1;
  float u = 0, v = 0;
  const bool projected = iceray::chartPointOf(s, d, u, v);
  const ChartPointEstimate e = iceray::estimateChartPoint(s, d);
  ASSERT_EQ(e.projected, projected);
  const std::int32_t exact = projected ? g.pixelOfChartPoint(u, v) : -1;
  float px, py;
  const bool dot = projected && iceray::chartPositionOf(s, u, v, px, py);
  EXPECT_EQ(iceray::isPageDot(s, e, d, iceray::areaFitsPage(s)), dot) << d[0] << " " << d[1] << " " << d[2];
  if (!projected) return;
  t.projected += 1;
  if (e.err > 0) t.worstBound = std::max({t.worstBound, std::fabs(u - e.u) / e.err, std::fabs(v - e.v) / e.err});
  else EXPECT_TRUE(u == e.u && v == e.v);
  const std::int32_t near = g.pixelOfChartPointNear(e.u, e.v, e.err);
  if (near == ImageGeometry::kUndecided) {
    t.pixelsOpen += 1;
    return;
  }
  EXPECT_EQ(near, exact) << d[0] << " " << d[1] << " " << d[2];
  if (near >= 0) t.shown += 1;
}

TEST(ChartPointEstimate, DecidesThePixelsAndDotsOfTheExactPoint) {
  const View views[] = {
      {"equidistant, whole sky", 1, 20.0f, 0.0f, 0.0f, 1.0f, 300},
      {"equidistant, turned, narrow", 1, 35.0f, 40.0f, 12.0f, 0.12f, 256},
      {"gnomonic", 0, 25.0f, -10.0f, 0.0f, 1.2f, 200},
      {"gnomonic, turned, narrow", 0, -5.0f, 170.0f, -30.0f, 0.05f, 128},
  };
  for (const View& view : views) {
    SCOPED_TRACE(view.name);
    const IcerayState s = viewState(view);
    iceray::Outputs outputs;
    outputs.imageHeight = view.height;
    std::string error;
    const auto g = ImageGeometry::make(iceray::films::chartImageSettings(s, outputs), &error);
    ASSERT_TRUE(g) << error;
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // Random directions over the sphere, a tenth of them towards the view's centre.
    Tally random;
    double centre[3];
    ASSERT_TRUE(g->directionAt(0.0, 0.0, centre));
    for (int i = 0; i < 200000; ++i) {
      double x = unit(rng), y = unit(rng), z = unit(rng);
      if (i % 10 == 0) x = centre[0] + 0.1 * x, y = centre[1] + 0.1 * y, z = centre[2] + 0.1 * z;
      const double r = std::sqrt(x * x + y * y + z * z);
      const float d[3] = {static_cast<float>(x / r), static_cast<float>(y / r), static_cast<float>(z / r)};
      check(s, *g, d, random);
    }
    EXPECT_GT(random.shown, 1000);
    EXPECT_LT(random.pixelsOpen, random.projected / 50) << "the estimate leaves few pixels open";
    // Directions aimed at pixel edges (a column's or a row's), the viewing area's edges and the
    // view's centre, each nudged by up to 4e-7 in every component.
    Tally edges;
    std::uniform_int_distribution<int> column(0, g->width()), row(0, g->height());
    std::uniform_int_distribution<int> nudge(-40, 40);
    for (int i = 0; i < 100000; ++i) {
      const double across = unit(rng) * 0.5 + 0.5;
      double x, y;
      switch (i % 4) {
        case 0: x = column(rng), y = across * g->height(); break;
        case 1: x = across * g->width(), y = row(rng); break;
        case 2: x = (i % 8 < 4 ? 0.0 : g->width()) + unit(rng) * 1e-3, y = across * g->height(); break;
        default: x = g->width() * 0.5 + unit(rng) * 1e-2, y = g->height() * 0.5 + unit(rng) * 1e-2; break;
      }
      double cu, cv, dd[3];
      g->chartPointAt(x, y, cu, cv);
      if (!g->directionAt(cu, cv, dd)) continue;
      float d[3];
      for (int k = 0; k < 3; ++k) d[k] = std::nextafter(static_cast<float>(dd[k]), 0.0f), d[k] += static_cast<float>(nudge(rng)) * 1e-8f;
      check(s, *g, d, edges);
    }
    EXPECT_GT(edges.pixelsOpen, 0) << "the edges are reached";
    EXPECT_LT(std::max(random.worstBound, edges.worstBound), 0.5) << "the bound holds with room";
  }
}

}  // namespace
