// The tracer as a function of its inputs: the sampling steps fed chosen uniform numbers, and whole
// rays traced by workers built from a run value alone (no text layer, no program).
#include "iceray/engine/tracer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "iceray/crystal/crystalclass.h"
#include "iceray/math/constants.h"
#include "iceray/math/vec3.h"
#include "iceray/runvalue/parfile.h"
#include "iceray/runvalue/runstate.h"
#include "platform/elementary.h"
#include "engine/oneclass_run.h"

namespace {

using iceray::CrystalClasses;
using iceray::LayerExit;

TEST(DrawClass, SmallestClassWhoseCumulativeWeightExceedsTheNumber) {
  CrystalClasses c;
  c.wclass[1] = 0.25f, c.wclass[4] = 0.5f, c.wclass[7] = 0.25f;
  iceray::buildCumulativeWeights(c);
  struct Case {
    float u;
    std::int32_t k;
  } cases[] = {{1.0E-13f, 2}, {0.2f, 2}, {0.25f, 5}, {0.5f, 5}, {0.74f, 5}, {0.75f, 8}, {0.99997f, 8}};
  for (const Case& t : cases) EXPECT_EQ(iceray::drawClass(t.u, c), t.k) << t.u;
  // Rounding can leave the last cumulative weight below a number close to 1: the ray then goes to
  // the last class that has a weight, not to one without.
  c.cumw[10] = 0.9f;
  for (int k = 7; k < 11; ++k) c.cumw[k] = 0.9f;
  EXPECT_EQ(iceray::drawClass(0.95f, c), 8);
}

TEST(FreePath, DepthAndLayerExit) {
  const float e1 = static_cast<float>(std::exp(-1.0));  // a free path of one optical depth
  struct Case {
    float depth, az, r, tau;
    LayerExit exit;
  } cases[] = {
      {0.0f, -1.0f, e1, 2.0f, LayerExit::Inside},  // down one optical depth of two
      {0.0f, -1.0f, e1, 0.5f, LayerExit::Below},   // through the layer
      {0.0f, 1.0f, e1, 2.0f, LayerExit::Above},    // turned upwards: out at the top
      {1.5f, 0.0f, 1.0E-13f, 2.0f, LayerExit::Inside},  // sideways: the depth stays
  };
  for (const Case& c : cases) {
    float depth = c.depth;
    EXPECT_EQ(iceray::freePath(depth, c.az, c.r, c.tau), c.exit) << c.depth << " " << c.az;
    EXPECT_EQ(depth, c.depth - c.az * -platform::flog(c.r));
  }
}

// A run value as the parameter checks and derivations leave it: one class of columns, sun at 22.
iceray::RunSpec columns(float tau) { return icetest::oneClassRun(1, tau); }

TEST(SunDisc, DirectionsLieOnTheSolarDiskAndTheTableGivesTheCallsBits) {
  const iceray::RunSpec runSpec = columns(-1.0f);
  const iceray::Light& l = runSpec.light;
  const float pi = runSpec.consts.pi;
  for (int k = 1; k < 32768; k += 97) {
    const float r1 = static_cast<float>(k) / 32768.0f, r2 = static_cast<float>((k * 7) % 32768) / 32768.0f;
    float a[3];
    iceray::sunDiscDirection(l, pi, r1, r2, a);
    const double cosToSun = double(a[0]) * l.sun[0] + double(a[1]) * l.sun[1] + double(a[2]) * l.sun[2];
    EXPECT_NEAR(std::sqrt(double(iceray::math::dot(a, a))), 1.0, 1e-6);
    EXPECT_GE(cosToSun, std::cos(double(l.rsun)) - 1e-6) << k;
    // The looked-up tilt has the bits of the calls the table replaces.
    const float delta = l.rsun * platform::fsqrt(r1);
    EXPECT_EQ(l.sunDisk[k].s, platform::fsin(delta));
    EXPECT_EQ(l.sunDisk[k].c, platform::fcos(delta));
  }
}

TEST(StartPolarisation, UnitVectorPerpendicularToTheRay) {
  const float pi = iceray::math::programPi();
  for (const float r3 : {1.0E-13f, 0.125f, 0.5f, 0.9f}) {
    const float a[3] = {0.6f, 0.0f, -0.8f};
    float e[3];
    iceray::startPolarisation(a, pi, r3, e);
    EXPECT_NEAR(iceray::math::dot(a, e), 0.0f, 1e-6f) << r3;
    EXPECT_NEAR(iceray::math::dot(e, e), 1.0f, 1e-6f) << r3;
  }
}

// Counts what a worker hands on.
class CountingSink final : public iceray::RaySink {
 public:
  std::vector<std::array<float, 3>> finished;
  void progress(std::int32_t) override {}
  void penColour(std::int32_t) override {}
  void message(iceray::WalkMessage) override {}
  bool drawsRay(const iceray::IcerayState&) override { return false; }
  void drawEvent(const iceray::IcerayState&, std::int16_t, std::int32_t) override {}
  bool rayDrawn(const iceray::IcerayState&) override { return true; }
  void rayFinished(iceray::IcerayState& s) override { finished.push_back({s.rayst.av3[0], s.rayst.av3[1], s.rayst.av3[2]}); }
};

std::unique_ptr<iceray::Worker> workerFor(const iceray::RunSpec& runSpec) {
  auto w = std::make_unique<iceray::Worker>();
  iceray::applyRunSpec(runSpec, w->s);
  w->s.rayst.sinel = runSpec.light.sinel;
  w->s.rayst.cosel = runSpec.light.cosel;
  return w;
}

// Two workers with the same run value and stream trace the same rays: what a ray becomes depends
// on the worker's state and the run value only.
TEST(TraceRay, TwoWorkersOfOneRunValueTraceTheSameRays) {
  const iceray::RunSpec runSpec = columns(-1.0f);
  auto a = workerFor(runSpec), b = workerFor(runSpec);
  CountingSink sa, sb;
  for (std::int32_t r = 1; r <= 200; ++r) {
    a->s.crystst.loop1 = b->s.crystst.loop1 = r;
    EXPECT_TRUE(iceray::traceRay(*a, runSpec, sa));
    EXPECT_TRUE(iceray::traceRay(*b, runSpec, sb));
  }
  EXPECT_EQ(sa.finished, sb.finished);
  EXPECT_GT(sa.finished.size(), 190u);
  // One crystal a ray: every finished ray met one, so none went through untouched.
  EXPECT_EQ(a->counters.ntrans, 0);
  EXPECT_EQ(a->counters.nhitsum, static_cast<std::int64_t>(sa.finished.size()));
  EXPECT_EQ(a->counters.nevent[199], 0);
}

// With no crystal to meet (tau 0) every ray leaves as it came, from the solar disk, and is counted
// as transmitted; its histogram bin is that of no event.
TEST(TraceRay, WithoutCrystalsEveryRayLeavesFromTheSolarDisk) {
  const iceray::RunSpec runSpec = columns(0.0f);
  auto w = workerFor(runSpec);
  CountingSink sink;
  for (std::int32_t r = 1; r <= 100; ++r) {
    w->s.crystst.loop1 = r;
    iceray::traceRay(*w, runSpec, sink);
  }
  ASSERT_EQ(sink.finished.size(), 100u);
  EXPECT_EQ(w->counters.ntrans, 100);
  EXPECT_EQ(w->counters.nevent[199], 100);
  const float* sun = runSpec.light.sun;
  for (const auto& a : sink.finished)
    EXPECT_GE(double(a[0]) * sun[0] + double(a[1]) * sun[1] + double(a[2]) * sun[2], std::cos(double(runSpec.light.rsun)) - 1e-6);
}

}  // namespace
