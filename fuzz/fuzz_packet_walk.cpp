// Fuzz target: a scene file (TOML) through the scene reader, then, when the packet walk can trace
// it, a few hundred of its rays by the packet walk on every dispatch path the processor has, with
// the carried and the physical polarisation and with birefringent ice, their paths recorded. Every
// path must hand the sink the same rays bit for bit (ray numbers, directions, polarisations, fields,
// waves, indices, wavelengths, face counts, paths) and count the same; a ray that leaves must leave along a finite unit direction. The rays are traced as
// the program traces them (tracePacketRays from a worker's state, floating-point traps on outside the
// walk), with the refused-entry limit lowered so that a scene whose crystals the light rarely meets
// stays fast.
// Run: fuzz_packet_walk -max_len=4096 -timeout=20 -dict=fuzz/scene.dict <corpus dir> fuzz/corpus/packet examples/scenes/
#include <fenv.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "iceray/crystal/simd/dispatch.h"
#include "iceray/engine/counters.h"
#include "iceray/engine/packetrun.h"
#include "iceray/engine/raysink.h"
#include "iceray/engine/worker.h"
#include "iceray/paths/path.h"
#include "iceray/runvalue/runstate.h"
#include "iceray/scene/parscene.h"
#include "iceray/scene/sceneerror.h"
#include "iceray/scene/sceneread.h"
#include "iceray/engine/blockstreams.h"

namespace {

using namespace iceray;

// Rays per path and model: a few packets' worth of refills, entry batches and abandoned rays.
constexpr std::int64_t kRays = 300;
// Refused entry attempts at which a ray is abandoned (the program's million takes seconds a ray
// under the sanitizers; a lower limit reaches the same code).
constexpr std::int32_t kRefusedLimit = 2000;

// What the sink is handed for one finished ray, as raw words (a path's unused entries zero).
struct Finished {
  std::int32_t loop1;
  float av3[3], evec[3], fre[3], fim[3];
  float rindex, nm;
  std::int32_t igen, itrace, wave;
  std::uint8_t pathEntries, pathCrystals, truncated, population;
  std::uint8_t entry[paths::kMaxPathEntries];

  bool operator==(const Finished& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

class RecordingSink final : public RaySink {
 public:
  std::vector<Finished> rays;
  std::vector<std::int32_t> pens, progressed;

  void progress(std::int32_t loop1) override { progressed.push_back(loop1); }
  void penColour(std::int32_t colour) override { pens.push_back(colour); }
  void message(WalkMessage) override {}
  bool drawsRay(const IcerayState&) override { return false; }
  void drawEvent(const IcerayState&, std::int16_t, std::int32_t) override {}
  bool rayDrawn(const IcerayState&) override { return true; }
  void rayFinished(IcerayState& s) override {
    Finished f;
    std::memset(&f, 0, sizeof f);
    f.loop1 = s.crystst.loop1;
    for (int j = 0; j < 3; ++j) {
      f.av3[j] = s.rayst.av3[j], f.evec[j] = s.polar.evec[j];
      f.fre[j] = s.polphys.fre[j], f.fim[j] = s.polphys.fim[j];
    }
    f.rindex = s.consts.rindex;
    f.nm = s.specst.nm;
    f.igen = s.tracest.igen;
    f.itrace = s.tracest.itrace;
    f.wave = s.polphys.wave;
    const paths::Path& path = s.pathst.path;
    f.pathEntries = path.n, f.pathCrystals = path.crystals, f.truncated = path.truncated;
    f.population = path.population[0];
    for (int i = 0; i < path.n && i < paths::kMaxPathEntries; ++i) f.entry[i] = path.entry[i];
    rays.push_back(f);
  }
};

struct PathRun {
  RecordingSink sink;
  RunCounters counters;
};

enum class Model { Carried, Physical, Birefringent };
const char* const kModelNames[] = {"carried polarisation", "physical polarisation", "birefringent ice"};

[[noreturn]] void finding(const char* what, simd::SimdPath path, Model model, std::size_t ray) {
  std::fprintf(stderr, "packet walk: %s (path %s, %s, finished ray %zu)\n", what, simd::SimdPathName(path),
               kModelNames[static_cast<int>(model)], ray);
  std::abort();
}

// The rays of the scene's run on one path, from the start state of block 0 as a parallel run
// starts it.
void tracePath(const RunSpec& runSpec, const IcerayState& start, simd::SimdPath path, PathRun& out) {
  std::unique_ptr<PacketRun> run = makePacketRun(runSpec, start, path);
  run->scene.maxRefusedEntries = kRefusedLimit;
  auto w = std::make_unique<Worker>();
  w->s = start;
  const run::BlockStream stream = run::blockStream(start.rayst.iseed, 0);
  w->rng.setStream(stream.state, stream.increment);
  // The program runs with these traps on; the walk holds them where its unused lanes compute.
  feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
  tracePacketRays(*w, runSpec, *run, out.sink, out.counters, 1, kRays);
  fedisableexcept(FE_ALL_EXCEPT);  // libFuzzer's own arithmetic runs without them
  feclearexcept(FE_ALL_EXCEPT);
}

void checkModel(RunSpec& runSpec, IcerayState start, Model model) {
  // As the program sets them for --polarisation physical and --birefringence.
  runSpec.models.physical = model != Model::Carried ? 1 : 0;
  runSpec.models.birefringent = model == Model::Birefringent ? 1 : 0;
  start.polphys.physical = runSpec.models.physical;
  start.polphys.birefringent = runSpec.models.birefringent;
  if (!packetWalkRefusal(runSpec, start).empty()) return;
  std::optional<PathRun> reference;
  for (const simd::SimdPath path : simd::kSimdPaths) {
    if (!simd::SimdPathAvailable(path)) continue;
    PathRun r;
    tracePath(runSpec, start, path, r);
    const std::int64_t ended = std::int64_t{r.counters.abandonedAtLimit} + r.counters.abandonedRefused +
                               static_cast<std::int64_t>(r.sink.rays.size());
    if (ended != kRays) finding("rays lost or counted twice", path, model, r.sink.rays.size());
    for (std::size_t i = 0; i < r.sink.rays.size(); ++i) {
      const float* v = r.sink.rays[i].av3;
      const float len2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
      if (!std::isfinite(len2) || std::fabs(len2 - 1.0f) > 1.0e-3f) finding("a ray leaves along no unit direction", path, model, i);
      if (r.sink.rays[i].loop1 < 1 || r.sink.rays[i].loop1 > kRays) finding("a ray number out of the block", path, model, i);
    }
    if (!reference) {
      reference = std::move(r);
      continue;
    }
    const PathRun& a = *reference;
    if (a.sink.rays.size() != r.sink.rays.size()) finding("another number of finished rays than the scalar path", path, model, 0);
    for (std::size_t i = 0; i < a.sink.rays.size(); ++i)
      if (!(a.sink.rays[i] == r.sink.rays[i])) finding("a finished ray differs from the scalar path's", path, model, i);
    if (a.sink.progressed != r.sink.progressed) finding("the progress calls differ from the scalar path's", path, model, 0);
    if (a.sink.pens != r.sink.pens) finding("the pen colours differ from the scalar path's", path, model, 0);
    if (std::memcmp(&a.counters, &r.counters, sizeof a.counters) != 0) finding("the counters differ from the scalar path's", path, model, 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  scene::Scene sc;
  RunSpec runSpec;
  try {
    sc = scene::readSceneToml(text, "fuzz.toml");
    ParTitles titles;
    runSpec = scene::runSpecOfScene(sc, "fuzz.toml", std::nullopt, titles);
  } catch (const scene::SceneError&) {
    return 0;
  }
  // The state a worker starts from, as the program and the server set it up for a scene run.
  runSpec.models.spectral = sc.light.kind == scene::Light::Kind::Solar || sc.light.kind == scene::Light::Kind::Wavelengths;
  runSpec.chart.idraw = 0;
  auto start = std::make_unique<IcerayState>();
  start->consts = runSpec.consts;
  applyRunSpec(runSpec, *start);
  start->rayst.sinel = runSpec.light.sinel;
  start->rayst.cosel = runSpec.light.cosel;
  start->consts.rindex = runSpec.light.rindex;
  start->specst.spectral = runSpec.models.spectral ? 1 : 0;
  start->viewst.ianal = 0;
  start->drawst.idraw = 0;
  start->crystst.lfn = 0;
  start->drawst.kdraw = 1;
  start->pathst.on = 1;  // every ray's path, as the census and the path filters record it
  for (const Model model : {Model::Carried, Model::Physical, Model::Birefringent}) checkModel(runSpec, *start, model);
  return 0;
}
