// The packet walk on its own (iceray/crystal/simd/packet_walk.h): blocks of 4096 rays through a
// fixed crystal, on each dispatch path the processor has, with refilled lanes and with masked
// packets. Reports rays/s (items per second).
#include <benchmark/benchmark.h>

#include <vector>

#include "iceray/crystal/simd/kernels.h"
#include "tests/crystal/packet_fixture.h"

namespace {

using namespace iceray::simd;

void walkBlocks(benchmark::State& state, SimdPath path, PacketScene scene, bool refill) {
  if (!SimdPathAvailable(path)) {
    state.SkipWithError("path not available");
    return;
  }
  scene.refill = refill;
  std::vector<PacketRay> out(4096);
  graphics::Random rng;
  rng.setStream(12345u, 1555u);
  fixture::FixedSun sun;
  const SimdKernels& k = KernelsFor(path);
  std::int64_t rays = 0;
  for (auto _ : state) {
    rays += k.walkPackets(scene, sun, rng, 4096, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(rays);
}

void registerAll() {
  const struct {
    const char* name;
    PacketScene scene;
  } scenes[] = {{"columns", fixture::RandomColumns()}, {"plates", fixture::Plates()}};
  for (const auto& s : scenes)
    for (SimdPath p : kSimdPaths)
      for (bool refill : {true, false})
        benchmark::RegisterBenchmark((std::string("packet/") + s.name + "/" + SimdPathName(p) + (refill ? "/refill" : "/masked")).c_str(),
                                     [=](benchmark::State& st) { walkBlocks(st, p, s.scene, refill); });
}

const bool registered = (registerAll(), true);

}  // namespace

BENCHMARK_MAIN();
