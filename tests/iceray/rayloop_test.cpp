// The ray loop end to end, in process: fixed-count and layer decisions, counters, the histogram, and
// a physics check of the 22 degree halo's inner edge.
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <limits>
#include <numeric>

#include "iceray/iceray_fixture.h"
#include "iceray/app/driver.h"
#include "iceray/app/rayloop.h"
#include "iceray/films/chart/skyplot.h"
#include "iceray/app/interrupt.h"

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
    return std::accumulate(std::begin(p->d.counters.nevent), std::end(p->d.counters.nevent), 0);
  }
};

TEST(RayLoop, ZeroTauMeetsNoCrystal) {
  ParFile par;
  par.tau = "0";
  par.nray = "500";
  LoopFixture f(par);
  EXPECT_TRUE(iceray::runRays(*f.p));
  EXPECT_EQ(f.p->d.counters.ntrans, 500);
  EXPECT_EQ(f.p->d.counters.nhitsum, 0);
  EXPECT_EQ(f.p->d.counters.nevent[199], 500);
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
    EXPECT_EQ(f.p->d.counters.nhitsum, c.crystals * finished) << c.tau;
    EXPECT_EQ(f.p->d.counters.ntrans, 0);
    EXPECT_EQ(f.p->d.counters.nevent[199], 0);
  }
}

TEST(RayLoop, LayerModeCountsTopAndBottomExits) {
  ParFile par;
  par.tau = "0.01";  // a thin layer: most rays pass on their first free path
  par.nray = "1000";
  LoopFixture f(par);
  iceray::runRays(*f.p);
  const auto& d = f.p->d;
  EXPECT_GT(d.counters.ntrans, 950);
  EXPECT_LT(d.counters.nrefl, 50) << "only rays turned upwards by a crystal leave through the top";
  EXPECT_GT(d.counters.nrefl, 0);
  EXPECT_EQ(f.histogramSum(), 1000);
}

TEST(RayLoop, ReplayAfterReseedGivesTheSameRays) {
  ParFile par;
  par.nray = "50";
  LoopFixture f(par);
  float first[50][3];
  iceray::Worker& w = iceray::sequentialWorker(*f.p);
  for (int i = 1; i <= 50; ++i) {
    w.s.crystst.loop1 = i;
    iceray::traceRay(*f.p);
    std::copy(w.s.rayst.av3, w.s.rayst.av3 + 3, first[i - 1]);
  }
  w.rng.setseed(0);
  for (int i = 1; i <= 50; ++i) {
    w.s.crystst.loop1 = i;
    iceray::traceRay(*f.p);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(w.s.rayst.av3[k], first[i - 1][k]) << i;
  }
}

// The counter must not pass the last ray number: a loop up to 2147483647 ends there.
TEST(RayLoop, EndsAtTheLargestRayNumber) {
  ParFile par;
  LoopFixture f(par);
  constexpr std::int32_t last = std::numeric_limits<std::int32_t>::max();
  EXPECT_TRUE(iceray::runRayNumbers(*f.p, last - 2, last));
  EXPECT_EQ(f.p->d.counters.raysTraced, 3);
  EXPECT_EQ(f.p->s.crystst.loop1, last);
  EXPECT_EQ(f.histogramSum(), 3);
}

TEST(RayLoop, CrystalSumGoesPast32Bits) {
  ParFile par;
  par.nray = "20";
  LoopFixture f(par);
  constexpr std::int64_t start = std::numeric_limits<std::int32_t>::max();
  f.p->d.counters.nhitsum = start;
  iceray::runRays(*f.p);
  EXPECT_EQ(f.p->d.counters.nhitsum, start + f.histogramSum());
}

TEST(RayLoop, StopSignalEndsTheLoopBetweenRays) {
  ParFile par;
  par.nray = "1000";
  LoopFixture f(par);
  iceray::installStopSignals(f.io);
  {
    const iceray::PolledStop polled;  // as in the loop: the signal only sets the flag
    std::raise(SIGTERM);
  }
  EXPECT_EQ(iceray::stopSignal(), SIGTERM);
  EXPECT_EQ(iceray::stopStatus(), 143);
  EXPECT_TRUE(iceray::runRays(*f.p));
  EXPECT_EQ(f.p->d.counters.raysTraced, 0);
  iceray::clearStopSignal();
  EXPECT_TRUE(iceray::runRays(*f.p));
  EXPECT_EQ(f.p->d.counters.raysTraced, 1000);
}

// A needle far thinner than the load checks allow, upright under an overhead sun: almost no entry
// attempt hits it, every ray is given up after refused entries, and the run ends with a note
// instead of taking 0.1 s a ray for an empty chart.
TEST(RayLoop, RunWhoseRaysCannotEnterIsGivenUp) {
  ParFile par;
  par.wclass = "0 0 0 0 0 1 0 0 0 0 0";
  par.sunel = "90";
  par.nray = "1000";
  LoopFixture f(par);
  f.p->s.shapes.hclass[5] = 1.0E-9f;
  try {
    iceray::runRays(*f.p);
    FAIL() << "the run went on";
  } catch (const textio::ProgramExit& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(f.p->d.counters.abandonedRefused, 20);
  EXPECT_EQ(f.err.str().rfind("iceray: run given up: 20 of the first ", 0), 0u) << f.err.str();
}

// Randomly oriented columns, single scattering: a ray refracted in and out through two side faces
// 60 degrees apart is deviated by at least the prism's minimum deviation, 23.41 degrees for
// n = 1.331 in air; parallel faces deviate it by nearly nothing. Between the two, allowing the
// 0.25 degree solar disk, no such ray lands.
TEST(RayLoopPhysics, TwentyTwoDegreeHaloHasItsInnerEdgeAtMinimumDeviation) {
  ParFile par;
  par.nray = "1";
  LoopFixture f(par);
  auto& s = iceray::sequentialWorker(*f.p).s;
  const double nrel = 1.331 / 1.00029194;
  const double dmin = 2.0 * std::asin(nrel * 0.5) * 180.0 / M_PI - 60.0;
  ASSERT_NEAR(dmin, 23.41, 0.01);
  int inGap = 0, nearEdge = 0, igen2 = 0;
  for (int i = 1; i <= 60000; ++i) {
    s.crystst.loop1 = i;
    const int before = f.p->d.counters.nevent[1];
    iceray::traceRay(*f.p);
    if (f.p->d.counters.nevent[1] == before) continue;  // not a ray with igen = 2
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
