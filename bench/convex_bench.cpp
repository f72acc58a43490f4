// The convex walk of scenes beside the parameter file's walk, on the same hexagonal prism under the
// same law: random columns (class 1, ratio 0.5) and plates (class 2, ratio 5, tilt 1 degree; the
// convex walk with the plate preset, tilt 1), one crystal encounter per ray from a sun at 20
// degrees, on one thread and on every core (each thread its own state and stream). Reports rays/s.
#include <benchmark/benchmark.h>

#include <cmath>
#include <thread>

#include "platform/random.h"
#include "iceray/crystal/convexwalk.h"
#include "iceray/crystal/crystalclass.h"
#include "iceray/crystal/walk.h"
#include "tests/crystal/null_observer.h"
#include "iceray/state.h"
#include "platform/elementary.h"

namespace {

using icetest::NullObserver;

constexpr float kSunDeg = 20.0f;

iceray::IcerayState baseState(std::int32_t ktyp, float ratio, float ang1deg) {
  iceray::IcerayState s;
  s.consts.pi = 4.0f * platform::fatan(1.0f);
  s.consts.pihalf = s.consts.pi / 2.0f;
  s.consts.raddeg = 180.0f / s.consts.pi;
  s.crystst.ktyp = ktyp;
  s.shapes.hclass[ktyp - 1] = ratio;
  s.orient.ang1r = ang1deg / s.consts.raddeg;
  return s;
}

void startRay(iceray::IcerayState& s) {
  s.rayst.av3[0] = 0.0f;
  s.rayst.av3[1] = std::cos(kSunDeg * 3.14159265f / 180.0f);
  s.rayst.av3[2] = -std::sin(kSunDeg * 3.14159265f / 180.0f);
  s.polar.evec[0] = 1.0f;
  s.polar.evec[1] = 0.0f;
  s.polar.evec[2] = 0.0f;
  s.tracest.itrace = 0;
}

// The parameter file's walk with the ray loop's per-ray set-up of a simple class (part, size).
void classWalk(benchmark::State& state, std::int32_t ktyp, float ratio, float ang1deg) {
  iceray::IcerayState s = baseState(ktyp, ratio, ang1deg);
  platform::Random rng;
  rng.setStream(static_cast<std::uint32_t>(state.thread_index()) * 7919u + 1u, 2531011u);
  NullObserver obs;
  float eck0Length = 0.0f;
  for (auto _ : state) {
    iceray::shapeCrystal(s, rng, eck0Length);
    startRay(s);
    iceray::TraceCrystal(s, rng, obs);
    benchmark::DoNotOptimize(s.rayst.av3);
  }
  state.SetItemsProcessed(state.iterations());
}

void convexWalk(benchmark::State& state, float ratio, const iceray::OrientationLaw& law) {
  iceray::IcerayState s = baseState(1, ratio, 0.0f);
  iceray::CrystalShape shape;
  shape.ratio = iceray::Variable::fixed(ratio);
  const iceray::ConvexCrystal c = iceray::MakeConvexCrystal(shape, law);  // set-up outside the loop
  iceray::ConvexScratch w;
  platform::Random rng;
  rng.setStream(static_cast<std::uint32_t>(state.thread_index()) * 7919u + 1u, 2531011u);
  NullObserver obs;
  for (auto _ : state) {
    startRay(s);
    iceray::TraceConvex(s, rng, c, w, obs);
    benchmark::DoNotOptimize(s.rayst.av3);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ClassColumns(benchmark::State& state) { classWalk(state, 1, 0.5f, 0.0f); }
void BM_ConvexColumns(benchmark::State& state) {
  convexWalk(state, 0.5f, iceray::PresetLaw(iceray::OrientationPreset::Random, 0.0f));
}
void BM_ClassPlates(benchmark::State& state) { classWalk(state, 2, 5.0f, 1.0f); }
void BM_ConvexPlates(benchmark::State& state) {
  convexWalk(state, 5.0f, iceray::PresetLaw(iceray::OrientationPreset::Plate, 1.0f));
}

const int kCores = static_cast<int>(std::thread::hardware_concurrency());

BENCHMARK(BM_ClassColumns)->Threads(1)->Threads(kCores)->UseRealTime();
BENCHMARK(BM_ConvexColumns)->Threads(1)->Threads(kCores)->UseRealTime();
BENCHMARK(BM_ClassPlates)->Threads(1)->Threads(kCores)->UseRealTime();
BENCHMARK(BM_ConvexPlates)->Threads(1)->Threads(kCores)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
