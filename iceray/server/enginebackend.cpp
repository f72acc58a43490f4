// The engine behind the server: a scene's run value, traced in-process by the engine's workers into
// the server's film.
#include "iceray/server/enginebackend.h"

#include <algorithm>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "iceray/engine/packetrun.h"
#include "iceray/engine/tracer.h"
#include "iceray/engine/blockstreams.h"
#include "iceray/paths/notation.h"
#include "iceray/runvalue/runstate.h"
#include "iceray/scene/parscene.h"
#include "iceray/scene/sceneerror.h"
#include "iceray/scene/sceneread.h"
#include "iceray/scene/tomltree.h"
#include "iceray/server/rayfilm.h"
#include "iceray/server/rayrecord.h"
#include "iceray/server/standin.h"

namespace iceray::server {

using nlohmann::json;

namespace {

// The name a request's scene goes by in messages, as a file's name does.
constexpr const char* kSceneName = "scene";

// The tracer's sink in a server run: each finished ray into the worker's block of the run's film;
// the chart's events (drawings, console) have no place here.
class FilmSink final : public RaySink {
 public:
  FilmSink(const RayFilm& film, RayFilm::Block& block) : film_(film), block_(block) {}
  void progress(std::int32_t) override {}
  void penColour(std::int32_t) override {}
  void message(WalkMessage) override {}
  bool drawsRay(const IcerayState&) override { return false; }
  void drawEvent(const IcerayState&, std::int16_t, std::int32_t) override {}
  bool rayDrawn(const IcerayState&) override { return true; }
  void rayFinished(IcerayState& s) override { film_.take({s, false}, block_); }

 private:
  const RayFilm& film_;
  RayFilm::Block& block_;
};

// The population names a path's class carries: none for a scene of one population (its paths need
// no name), else every population the paths may number.
paths::PopulationNames namesInPaths(const scene::Scene& sc, const RunSpec& run) {
  return sc.populations.size() > 1 ? run.populationNames : paths::PopulationNames{};
}

class EngineRun : public Run {
 public:
  EngineRun(RunSpec runSpec, const IcerayState& start, scene::Scene sc, std::string toml, int threads, bool paths,
            bool stokes)
      : runSpec_(std::move(runSpec)), start_(std::make_unique<IcerayState>(start)), sc_(std::move(sc)), toml_(std::move(toml)),
        threads_(std::max(1, threads)), record_(paths, stokes, runSpec_.models.spectral != 0), film_(record_, namesInPaths(sc_, runSpec_)) {}

  std::uint64_t raysTotal() const override { return static_cast<std::uint64_t>(runSpec_.nray); }
  std::uint64_t raysDone() const override { return record_.traced(); }
  double sunElevation() const override { return sc_.sunElevation; }
  std::string sceneToml() const override { return toml_; }

  std::optional<std::string> trace(const std::atomic<bool>& stop) override {
    std::vector<std::thread> workers;
    std::mutex m;
    std::optional<std::string> failure;
    for (int i = 0; i < threads_; ++i) {
      workers.emplace_back([&] {
        try {
          work(stop);
        } catch (const std::exception& e) {
          std::lock_guard lock(m);
          failure = e.what();
        }
      });
    }
    for (auto& w : workers) w.join();
    return failure;
  }

  std::optional<Png> image(const ImageRequest& r, std::string* error) const override {
    ImageRequest titled = r;
    titled.title = runSpec_.title;
    return record_.image(titled, sc_.sunElevation, error);
  }
  std::optional<std::vector<std::uint8_t>> stokesFits(const ImageRequest& r, std::string* error) const override {
    films::StokesRunFacts facts;
    facts.title = runSpec_.title;
    facts.sunel = runSpec_.light.sunel;
    facts.rsun = runSpec_.light.rsun;
    facts.rindex = runSpec_.light.rindex;
    facts.physical = runSpec_.models.physical;
    facts.birefringent = runSpec_.models.birefringent;
    facts.dn = start_->polphys.dn;
    facts.iseed = runSpec_.iseed;
    return record_.fits(r, sc_.sunElevation, facts, error);
  }
  std::optional<std::string> censusJson(std::size_t limit, std::string*) const override { return record_.censusJson(limit); }

 private:
  // A block at a time, as the parallel run's block worker traces it (run/blockworker.cpp): from the
  // run's start state with the block's own stream, so that a block's rays are the same whoever
  // traces it; the block then goes into the film at once (its sums are counts).
  void work(const std::atomic<bool>& stop) {
    const std::int32_t nray = runSpec_.nray;
    auto w = std::make_unique<Worker>();
    const std::unique_ptr<films::FilmBlock> filmBlock = film_.makeBlock();
    auto& block = static_cast<RayFilm::Block&>(*filmBlock);
    FilmSink sink(film_, block);
    for (;;) {
      const std::int64_t b = nextBlock_.fetch_add(1);
      const std::int64_t first = b * run::kBlockRays + 1;
      if (first > nray || stop.load(std::memory_order_relaxed)) return;
      const std::int64_t last = std::min<std::int64_t>(nray, first + run::kBlockRays - 1);
      w->s = *start_;
      w->depth = w->eck0Length = 0.0f;
      w->counters = {};
      const run::BlockStream stream = run::blockStream(start_->rayst.iseed, b);
      w->rng.setStream(stream.state, stream.increment);
      if (runSpec_.packet != nullptr) {
        // The packet walk traces the whole block; a stop is seen between blocks.
        tracePacketRays(*w, runSpec_, *runSpec_.packet, sink, w->counters, first, last);
        film_.mergeShared(block);
        record_.addTraced(static_cast<std::uint64_t>(last - first + 1));
        continue;
      }
      std::int64_t r = first;
      for (; r <= last; ++r) {
        if (((r - first) & 255) == 0 && stop.load(std::memory_order_relaxed)) break;
        w->s.crystst.loop1 = static_cast<std::int32_t>(r);
        traceRay(*w, runSpec_, sink);
      }
      film_.mergeShared(block);
      record_.addTraced(static_cast<std::uint64_t>(r - first));
      if (r <= last) return;
    }
  }

  const RunSpec runSpec_;
  const std::unique_ptr<const IcerayState> start_;
  const scene::Scene sc_;
  const std::string toml_;
  const int threads_;
  RayRecord record_;
  RayFilm film_;
  std::atomic<std::int64_t> nextBlock_{0};
};

// The names of a scene's populations as ray paths number them, as the program names them for
// --scene (app/driver.cpp, populationNamesOf): in the scene's order when the scene tracer draws its
// populations, else by the class each preset fills (unnamed ones keep class1 ... or population1 ...).
paths::PopulationNames populationNamesOf(const scene::Scene& sc, const RunSpec& run) {
  paths::PopulationNames names;
  if (run.scene != nullptr) {
    for (std::size_t i = 0; i < sc.populations.size(); ++i)
      names.push_back(sc.populations[i].name.empty() ? "population" + std::to_string(i + 1) : sc.populations[i].name);
    return names;
  }
  names = paths::parameterFilePopulations();
  for (const scene::Population& pop : sc.populations)
    if (pop.classPreset && !pop.name.empty()) names[static_cast<std::size_t>(pop.classPreset->cls - 1)] = pop.name;
  return names;
}

json jsonOfNode(const scene::Node& n) {
  switch (n.kind) {
    case scene::Node::Kind::Table: {
      json t = json::object();
      for (const scene::Member& m : n.members) t[m.key] = jsonOfNode(m.node());
      return t;
    }
    case scene::Node::Kind::Array: {
      json a = json::array();
      for (const scene::Node& i : n.items) a.push_back(jsonOfNode(i));
      return a;
    }
    case scene::Node::Kind::String: return n.text;
    case scene::Node::Kind::Integer: return n.integer;
    case scene::Node::Kind::Float: return n.number;
    case scene::Node::Kind::Boolean: return n.boolean;
    case scene::Node::Kind::Other: return nullptr;
  }
  return nullptr;
}

}  // namespace

std::string jsonOfTomlScene(const std::string& text, const std::string& name) {
  return jsonOfNode(scene::parseTomlTree(text, name)).dump();
}

std::variant<std::unique_ptr<Run>, SceneError> EngineBackend::prepare(const SceneSource& source, std::uint64_t maxRays,
                                                                       bool paths, Polarisation polarisation) const {
  scene::Scene sc;
  std::string toml;
  try {
    if (source.kind == SceneSource::Kind::Toml) {
      sc = scene::readSceneToml(source.text, kSceneName);
      toml = source.text;
    } else {
      sc = scene::readSceneJson(source.text, kSceneName);
      toml = tomlOfJson(json::parse(source.text));
    }
  } catch (const scene::SceneError& e) {
    return SceneError{e.what()};
  } catch (const json::exception& e) {
    return SceneError{std::string(kSceneName) + ": " + e.what()};
  }
  if (sc.rays < 1 || static_cast<std::uint64_t>(sc.rays) > maxRays)
    return SceneError{std::string(kSceneName) + ": rays: from 1 to " + std::to_string(maxRays) +
                      " in this server (--max-rays)"};
  if (sc.chart.idraw != 0) return SceneError{std::string(kSceneName) + ": chart.draw: ray-path drawings are the program's, not the server's"};

  // The run value of the scene, as the program builds it for --scene, and the state a worker
  // starts each block from (app/driver.cpp does the same before its chart).
  RunSpec runSpec;
  IcerayState start{};
  try {
    ParTitles titles;
    runSpec = scene::runSpecOfScene(sc, kSceneName, std::nullopt, titles);
  } catch (const scene::SceneError& e) {
    return SceneError{e.what()};
  } catch (const std::exception& e) {
    return SceneError{std::string(kSceneName) + ": " + e.what()};
  }
  runSpec.models.spectral = sc.light.kind == scene::Light::Kind::Solar || sc.light.kind == scene::Light::Kind::Wavelengths;
  runSpec.chart.idraw = 0;
  runSpec.models.physical = polarisation == Polarisation::Physical ? 1 : 0;
  // runSpecOfScene leaves the names to its caller: without them a path's class would not say
  // which population's crystals the ray met.
  runSpec.populationNames = populationNamesOf(sc, runSpec);
  start.consts = runSpec.consts;
  applyRunSpec(runSpec, start);
  start.rayst.sinel = runSpec.light.sinel;
  start.rayst.cosel = runSpec.light.cosel;
  start.consts.rindex = runSpec.light.rindex;
  start.specst.spectral = runSpec.models.spectral ? 1 : 0;
  start.viewst.ianal = 0;
  start.drawst.idraw = 0;
  start.crystst.lfn = 0;
  start.drawst.kdraw = 1;
  start.pathst.on = 1;  // the census: every ray's path, classified
  start.polphys.physical = runSpec.models.physical;  // as the program sets it for --polarisation
  // Scenes of convex crystals trace in SIMD lanes (the program's default walk), on the widest
  // path the processor has.
  if (packetWalkRefusal(runSpec, start).empty()) runSpec.packet = makePacketRun(runSpec, start, simd::BestSimdPath());
  return std::unique_ptr<Run>(std::make_unique<EngineRun>(std::move(runSpec), start, std::move(sc), std::move(toml), threads_, paths,
                                                           polarisation != Polarisation::None));
}

std::string EngineBackend::sceneKeys() const {
  auto num = [](const char* key, const char* label, double lo, double hi, double step, double def) {
    return json{{"key", key}, {"label", label}, {"type", "number"}, {"min", lo}, {"max", hi}, {"step", step}, {"default", def}};
  };
  const json variable = {{"type", "variable"}, {"laws", {"fixed", "uniform", "gauss", "laplace"}}};
  json zenith = variable, azimuth = variable, roll = variable;
  // The laws are written in place of a preset (preset "laws": no preset key), the tilt with one.
  const json onlyLaws = {{"orientation.preset", "laws"}};
  json tilt = num("orientation.tilt", "Tilt spread", 0, 30, 0.1, 1);
  tilt["unless"] = onlyLaws;
  zenith["when"] = azimuth["when"] = roll["when"] = onlyLaws;
  zenith["key"] = "orientation.zenith", zenith["label"] = "Zenith law", zenith["laws"].push_back("sphere");
  azimuth["key"] = "orientation.azimuth", azimuth["label"] = "Azimuth law";
  roll["key"] = "orientation.roll", roll["label"] = "Roll law";
  const json keys = {
      {"fields",
       {{{"key", "title"}, {"label", "Title"}, {"type", "string"}, {"default", ""}},
        {{"key", "rays"}, {"label", "Rays"}, {"type", "integer"}, {"min", 1000}, {"max", 100000000}, {"default", 1000000}, {"log", true}},
        {{"key", "seed"}, {"label", "Seed"}, {"type", "integer"}, {"min", 0}, {"max", 65535}, {"default", 0}},
        num("sun.elevation", "Sun elevation", -90, 90, 0.5, 20),
        num("sun.diameter", "Sun diameter", 0, 2, 0.01, 0.5),
        num("light.index", "Refractive index", 1.2, 1.5, 0.001, 1.31)}},
      {"population",
       {{{"key", "name"}, {"label", "Name"}, {"type", "string"}, {"default", ""}},
        num("weight", "Weight", 0, 10, 0.05, 1),
        {{"key", "crystal.shape"}, {"label", "Shape"}, {"type", "choice"}, {"choices", {"prism", "pyramid"}}, {"default", "prism"}},
        {{"key", "crystal.ratio"}, {"label", "Ratio D/L"}, {"type", "number"}, {"min", 0.05}, {"max", 20}, {"step", 0.01},
         {"default", 1}, {"log", true}},
        {{"key", "crystal.faces"}, {"label", "Face distances"}, {"type", "numbers"}, {"count", 6}, {"min", 0.05},
         {"max", 5}, {"step", 0.05}, {"default", {1, 1, 1, 1, 1, 1}}},
        {{"key", "crystal.miller"}, {"label", "Caps' Miller"}, {"type", "numbers"}, {"count", 3}, {"min", 0}, {"max", 9},
         {"step", 1}, {"default", {1, 0, 1}}, {"when", {{"crystal.shape", "pyramid"}}}},
        {{"key", "crystal.caps"}, {"label", "Caps (top, bottom)"}, {"type", "numbers"}, {"count", 2}, {"min", 0}, {"max", 1},
         {"step", 0.05}, {"default", {1, 1}}, {"when", {{"crystal.shape", "pyramid"}}}},
        {{"key", "orientation.preset"}, {"label", "Orientation"}, {"type", "choice"},
         {"choices", {"random", "plate", "column", "parry", "lowitz", "laws"}}, {"default", "random"}, {"none", "laws"}},
        tilt, zenith, azimuth, roll}}};
  return keys.dump();
}

}  // namespace iceray::server
