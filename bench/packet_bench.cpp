// The packet walk on its own (iceray/crystal/simd/packet_walk.h) beside the scalar convex walk
// (convexwalk.h) on the same crystals and laws: randomly oriented columns (ratio 0.5), plates
// (ratio 5, plate preset, 1 degree tilt) and pyramids with caps (ratio 0.8, caps 0.5, random), one
// crystal encounter per ray from a sun at 20 degrees, no films. The packet walk in blocks of 4096
// rays on each dispatch path the processor has (its lanes refilled, and for comparison the packet
// running on with a mask); both walks on one thread and on every core (each thread its own
// stream). Reports rays/s (items per second).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "platform/random.h"
#include "iceray/crystal/convexwalk.h"
#include "iceray/crystal/simd/kernels.h"
#include "iceray/engine/packetrun.h"
#include "iceray/state.h"
#include "platform/elementary.h"
#include "tests/crystal/null_observer.h"
#include "tests/crystal/packet_fixture.h"

namespace {

using namespace iceray;
using simd::SimdPath;

constexpr float kSunDeg = 20.0f;

using icetest::NullObserver;

struct Crystal {
  const char* name;
  CrystalShape shape;
  OrientationLaw law;
};

std::vector<Crystal> crystals() {
  Crystal columns{"columns", {}, PresetLaw(OrientationPreset::Random, 0.0f)};
  columns.shape.ratio = Variable::fixed(0.5f);
  Crystal plates{"plates", {}, PresetLaw(OrientationPreset::Plate, 1.0f)};
  plates.shape.ratio = Variable::fixed(5.0f);
  Crystal pyramids{"pyramids", {}, PresetLaw(OrientationPreset::Random, 0.0f)};
  pyramids.shape.kind = CrystalKind::Pyramid;
  pyramids.shape.ratio = Variable::fixed(0.8f);
  pyramids.shape.caps[0] = pyramids.shape.caps[1] = Variable::fixed(0.5f);
  return {columns, plates, pyramids};
}

void sunDirection(float a[3]) {
  a[0] = 0.0f;
  a[1] = std::cos(kSunDeg * 3.14159265f / 180.0f);
  a[2] = -std::sin(kSunDeg * 3.14159265f / 180.0f);
}

void scalarWalk(benchmark::State& state, const Crystal& k) {
  IcerayState s;
  s.consts.pi = 4.0f * platform::fatan(1.0f);
  s.consts.rindex = 1.31f;
  const ConvexCrystal c = MakeConvexCrystal(k.shape, k.law);
  ConvexScratch w;
  platform::Random rng;
  rng.setStream(static_cast<std::uint32_t>(state.thread_index()) * 7919u + 1u, 2531011u);
  NullObserver obs;
  for (auto _ : state) {
    sunDirection(s.rayst.av3);
    s.polar.evec[0] = 1.0f, s.polar.evec[1] = 0.0f, s.polar.evec[2] = 0.0f;
    s.tracest.itrace = 0;
    TraceConvex(s, rng, c, w, obs);
    benchmark::DoNotOptimize(s.rayst.av3);
  }
  state.SetItemsProcessed(state.iterations());
}

void packetWalk(benchmark::State& state, const Crystal& k, SimdPath path, bool refill) {
  if (!simd::SimdPathAvailable(path)) {
    state.SkipWithError("path not available");
    return;
  }
  simd::PacketScene scene;
  sunDirection(scene.sun.dir);
  scene.pop[0] = packetPopulationOf(MakeConvexCrystal(k.shape, k.law));
  scene.maxPlanes = scene.pop[0].shape.planes;
  scene.refill = refill;
  std::vector<simd::PacketRay> out(4096);
  platform::Random rng;
  rng.setStream(static_cast<std::uint32_t>(state.thread_index()) * 7919u + 1u, 2531011u);
  simd::fixture::FixedSun source;
  const simd::SimdKernels& kernels = simd::KernelsFor(path);
  std::int64_t rays = 0;
  for (auto _ : state) {
    rays += kernels.walkPackets(scene, source, rng, 4096, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(rays);
}

void registerAll() {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  for (const Crystal& k : crystals()) {
    benchmark::RegisterBenchmark((std::string("scalar/") + k.name).c_str(),
                                 [k](benchmark::State& st) { scalarWalk(st, k); })
        ->Threads(1)->Threads(cores)->UseRealTime();
    for (SimdPath p : simd::kSimdPaths) {
      auto* b = benchmark::RegisterBenchmark((std::string("packet/") + k.name + "/" + simd::SimdPathName(p)).c_str(),
                                             [k, p](benchmark::State& st) { packetWalk(st, k, p, true); });
      b->Threads(1)->UseRealTime();
      if (p == simd::BestSimdPath()) b->Threads(cores);
    }
    benchmark::RegisterBenchmark((std::string("packet/") + k.name + "/" + simd::SimdPathName(simd::BestSimdPath()) + "/masked").c_str(),
                                 [k](benchmark::State& st) { packetWalk(st, k, simd::BestSimdPath(), false); })
        ->Threads(1)->UseRealTime();
  }
}

const bool registered = (registerAll(), true);

}  // namespace

BENCHMARK_MAIN();
