// The crystal walk on its own: one crystal encounter per ray (tau = -1), with the per-ray set-up the
// ray loop does (part draw, size, corners) but no sun-disk draw and no plotting. Reports rays/s.
#include <benchmark/benchmark.h>

#include <cmath>

#include "platform/random.h"
#include "iceray/crystal/crystalclass.h"
#include "iceray/crystal/geometry.h"
#include "iceray/crystal/polarisation.h"
#include "iceray/crystal/walk.h"
#include "tests/crystal/null_observer.h"
#include "iceray/state.h"
#include "platform/elementary.h"

namespace {

using icetest::NullObserver;

iceray::IcerayState baseState(std::int32_t ktyp, float hclass, float ang1deg) {
  iceray::IcerayState s;
  s.consts = iceray::startConstants();
  s.crystst.ktyp = ktyp;
  s.shapes.hclass[ktyp - 1] = hclass;
  s.orient.ang1r = ang1deg / s.consts.raddeg;
  if (ktyp >= 8) {
    iceray::setPartTables(s, 2.0f, hclass, 2.0f);
  }
  return s;
}

// physical: 0 the default optics, 1 the physical polarisation model, 2 with birefringence.
void runRays(benchmark::State& state, std::int32_t ktyp, float hclass, float ang1deg, float sunDeg,
             int physical = 0) {
  iceray::IcerayState s = baseState(ktyp, hclass, ang1deg);
  s.polphys.physical = physical > 0 ? 1 : 0;
  s.polphys.birefringent = physical > 1 ? 1 : 0;
  platform::Random rng;
  NullObserver obs;
  const float sy = std::cos(sunDeg * 3.14159265f / 180.0f), sz = -std::sin(sunDeg * 3.14159265f / 180.0f);
  std::int64_t abandoned = 0;
  for (auto _ : state) {
    float eck0Length = 0.0f;  // corners built for every ray, as for composite crystals
    iceray::shapeCrystal(s, rng, eck0Length);
    s.rayst.av3[0] = 0.0f;
    s.rayst.av3[1] = sy;
    s.rayst.av3[2] = sz;
    s.polar.evec[0] = 1.0f;
    s.polar.evec[1] = 0.0f;
    s.polar.evec[2] = 0.0f;
    if (physical > 0) iceray::StartPhysicalRay(s);
    s.tracest.itrace = 0;
    if (iceray::TraceCrystal(s, rng, obs) == iceray::WalkOutcome::Abandoned) ++abandoned;
    benchmark::DoNotOptimize(s.rayst.av3);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["abandoned"] = static_cast<double>(abandoned);
}

void BM_Columns(benchmark::State& state) { runRays(state, 1, 0.5f, 0.0f, 20.0f); }
void BM_Plates(benchmark::State& state) { runRays(state, 2, 5.0f, 1.0f, 20.0f); }
void BM_Composite(benchmark::State& state) { runRays(state, 8, 0.8f, 0.0f, 20.0f); }
void BM_ColumnsPhysical(benchmark::State& state) { runRays(state, 1, 0.5f, 0.0f, 20.0f, 1); }
void BM_ColumnsBirefringent(benchmark::State& state) { runRays(state, 1, 0.5f, 0.0f, 20.0f, 2); }

BENCHMARK(BM_Columns);
BENCHMARK(BM_Plates);
BENCHMARK(BM_Composite);
BENCHMARK(BM_ColumnsPhysical);
BENCHMARK(BM_ColumnsBirefringent);

}  // namespace

BENCHMARK_MAIN();
