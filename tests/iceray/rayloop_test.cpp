// The ray loop end to end, in process: fixed-count and layer decisions, counters, the histogram, and
// a physics check of the 22 degree halo's inner edge.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "iceray/iceray_fixture.h"
#include "iceray/params.h"
#include "iceray/rayloop.h"
#include "iceray/display/skyplot.h"

namespace {

using icetest::IcerayFixture;
using icetest::ParFile;

// A run set up as the driver does it, with the sky plot clipped away (screen mode, no graphics).
struct LoopFixture : IcerayFixture {
  explicit LoopFixture(const ParFile& par) {
    dir.write("iceray.par", par.text());
    iceray::readParameters(*p);
    iceray::checkParameters(*p);
    iceray::deriveParameters(*p);
    auto& s = p->s;
    s.viewst.ips = 0;
    s.screen.ixmax = 639;
    s.screen.iymax = 479;
    // An empty viewing area: nothing is marked, only counted.
    s.viewst.umin = s.viewst.umax = s.viewst.vmin = s.viewst.vmax = 100.0f;
    iceray::prepareRun(*p);
  }
  int histogramSum() const {
    return std::accumulate(std::begin(p->s.tracest.nevent), std::end(p->s.tracest.nevent), 0);
  }
};

TEST(RayLoop, ZeroTauMeetsNoCrystal) {
  ParFile par;
  par.tau = "0";
  par.nray = "500";
  LoopFixture f(par);
  EXPECT_TRUE(iceray::runRays(*f.p));
  EXPECT_EQ(f.p->d.ntrans, 500);
  EXPECT_EQ(f.p->d.nhitsum, 0);
  EXPECT_EQ(f.p->s.tracest.nevent[199], 500);
}

TEST(RayLoop, FixedCountMeetsTheGivenNumberOfCrystals) {
  struct Case {
    const char* tau;
    int crystals;
  } cases[] = {{"-1", 1}, {"-2", 2}, {"-1.5", 2}};
  for (const auto& c : cases) {
    ParFile par;
    par.tau = c.tau;
    par.nray = "400";
    LoopFixture f(par);
    iceray::runRays(*f.p);
    const int finished = f.histogramSum();
    EXPECT_GT(finished, 390) << c.tau;
    EXPECT_EQ(f.p->d.nhitsum, c.crystals * finished) << c.tau;
    EXPECT_EQ(f.p->d.ntrans, 0);
    EXPECT_EQ(f.p->s.tracest.nevent[199], 0);
  }
}

TEST(RayLoop, LayerModeCountsTopAndBottomExits) {
  ParFile par;
  par.tau = "0.01";  // a thin layer: most rays pass on their first free path
  par.nray = "1000";
  LoopFixture f(par);
  iceray::runRays(*f.p);
  const auto& d = f.p->d;
  EXPECT_GT(d.ntrans, 950);
  EXPECT_LT(d.nrefl, 50) << "only rays turned upwards by a crystal leave through the top";
  EXPECT_GT(d.nrefl, 0);
  EXPECT_EQ(f.histogramSum(), 1000);
}

TEST(RayLoop, ReplayAfterReseedGivesTheSameRays) {
  ParFile par;
  par.nray = "50";
  LoopFixture f(par);
  float first[50][3];
  for (int i = 1; i <= 50; ++i) {
    f.p->s.crystst.loop1 = i;
    iceray::traceRay(*f.p);
    std::copy(f.p->s.rayst.av3, f.p->s.rayst.av3 + 3, first[i - 1]);
  }
  f.p->rng.setseed(0);
  for (int i = 1; i <= 50; ++i) {
    f.p->s.crystst.loop1 = i;
    iceray::traceRay(*f.p);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(f.p->s.rayst.av3[k], first[i - 1][k]) << i;
  }
}

// Randomly oriented columns, single scattering: a ray refracted in and out through two side faces
// 60 degrees apart is deviated by at least the prism's minimum deviation, 23.41 degrees for
// n = 1.331 in air; parallel faces deviate it by nearly nothing. Between the two, allowing the
// 0.25 degree solar disk, no such ray lands.
TEST(RayLoopPhysics, TwentyTwoDegreeHaloHasItsInnerEdgeAtMinimumDeviation) {
  ParFile par;
  par.nray = "1";
  LoopFixture f(par);
  auto& s = f.p->s;
  const double nrel = 1.331 / 1.00029194;
  const double dmin = 2.0 * std::asin(nrel * 0.5) * 180.0 / M_PI - 60.0;
  ASSERT_NEAR(dmin, 23.41, 0.01);
  int inGap = 0, nearEdge = 0, igen2 = 0;
  for (int i = 1; i <= 60000; ++i) {
    s.crystst.loop1 = i;
    const int before = s.tracest.nevent[1];
    iceray::traceRay(*f.p);
    if (s.tracest.nevent[1] == before) continue;  // not a ray with igen = 2
    ++igen2;
    const float* a = s.rayst.av3;
    const double c = a[1] * s.rayst.cosel - a[2] * s.rayst.sinel;
    const double dev = std::acos(std::min(1.0, c)) * 180.0 / M_PI;
    if (dev > 1.0 && dev < dmin - 0.26) ++inGap;
    if (dev >= dmin - 0.26 && dev < dmin + 1.0) ++nearEdge;
  }
  EXPECT_GT(igen2, 10000);
  EXPECT_EQ(inGap, 0);
  EXPECT_GT(nearEdge, igen2 / 20) << "the halo piles up at its inner edge";
}

}  // namespace
