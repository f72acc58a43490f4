// The engine behind the server: scene runs set up in-process, traced by the program's ray loop.
#include "iceray/server/enginebackend.h"

#include <algorithm>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "graphics/graphics.h"
#include "iceray/driver.h"
#include "iceray/params.h"
#include "iceray/rayloop.h"
#include "iceray/run/blockstreams.h"
#include "iceray/run/worker.h"
#include "iceray/scene/parscene.h"
#include "iceray/scene/sceneerror.h"
#include "iceray/scene/sceneread.h"
#include "iceray/scene/tomltree.h"
#include "iceray/scenerun.h"
#include "iceray/server/rayrecord.h"
#include "iceray/server/standin.h"
#include "textio/textio.h"

namespace iceray::server {

using nlohmann::json;

namespace {

// The name a request's scene goes by in messages, as a file's name does.
constexpr const char* kSceneName = "scene";

// The set-up of a run: the program's state and tables as the driver leaves them before the first
// ray, built on a text layer of string streams (the parameter checks report through it).
struct Setup {
  std::istringstream in;
  std::ostringstream out, err;
  textio::TextIO io{in, out, err};
  graphics::Graphics g{io, "iceray"};
  Program p{io, g};
  std::unique_ptr<SceneCrystals> crystals;
};

// The ray sink of the server's workers: each finished ray into the block's record, with the face
// path of its last convex crystal (the classes' walk keeps no path here).
class RecordSink final : public RaySink {
 public:
  RecordSink(RayRecord& record, RayBlock& block, const ConvexScratch& convex, bool convexScene)
      : record_(record), block_(block), convex_(convex), convexScene_(convexScene) {}
  void progress(std::int32_t) override {}
  void penColour(std::int32_t) override {}
  void message(WalkMessage) override {}
  bool drawsRay(const IcerayState&) override { return false; }
  void drawEvent(const IcerayState&, std::int16_t, std::int32_t) override {}
  bool rayDrawn(const IcerayState&) override { return true; }
  void rayFinished(IcerayState& s) override {
    // One crystal's faces: a path; after several crystals (a layer) the path is not recorded.
    if (convexScene_ && s.viewst.imult == 1 && convex_.path.count > 0) {
      block_.addFaces(record_, s.rayst.av3, convex_.path.face, convex_.path.count);
    } else {
      block_.add(record_, s.rayst.av3, PathKey{});
    }
  }

 private:
  RayRecord& record_;
  RayBlock& block_;
  const ConvexScratch& convex_;
  bool convexScene_;
};

class EngineRun : public Run {
 public:
  EngineRun(std::unique_ptr<Setup> setup, scene::Scene sc, std::string toml, int threads, bool paths)
      : setup_(std::move(setup)), sc_(std::move(sc)), toml_(std::move(toml)), threads_(std::max(1, threads)),
        record_(paths), start_(std::make_unique<IcerayState>(setup_->p.s)) {}

  std::uint64_t raysTotal() const override { return static_cast<std::uint64_t>(setup_->p.d.nray); }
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
        } catch (const textio::ProgramExit&) {
          std::lock_guard lock(m);
          failure = "the run stopped: " + setup_->err.str();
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
    return record_.image(r, sc_.sunElevation, error);
  }
  std::optional<std::vector<std::uint8_t>> stokesFits(const ImageRequest& r, std::string* error) const override {
    return record_.fits(r, sc_.sunElevation, error);
  }
  std::optional<std::string> censusJson(std::size_t limit, std::string*) const override { return record_.censusJson(limit); }

 private:
  // A block at a time, as a parallel run's worker traces it: from the run's start state, with the
  // block's own stream, so that the rays of a block are the same whoever traces it.
  void work(const std::atomic<bool>& stop) {
    const Driver& d = setup_->p.d;
    const std::int32_t nray = d.nray;
    auto w = std::make_unique<run::WorkerState>();
    RayBlock block(static_cast<std::size_t>(run::kBlockRays));
    RecordSink sink(record_, block, w->convex, d.scene != nullptr);
    for (;;) {
      const std::int64_t b = nextBlock_.fetch_add(1);
      const std::int64_t first = b * run::kBlockRays + 1;
      if (first > nray || stop.load(std::memory_order_relaxed)) return;
      const std::int64_t last = std::min<std::int64_t>(nray, first + run::kBlockRays - 1);
      w->s = *start_;
      w->depth = w->eck0Length = 0.0f;
      const run::BlockStream stream = run::blockStream(start_->rayst.iseed, b);
      w->rng.setStream(stream.state, stream.increment);
      Tracer t = w->tracer(d);
      std::int64_t r = first;
      for (; r <= last; ++r) {
        if (((r - first) & 255) == 0 && stop.load(std::memory_order_relaxed)) break;
        w->s.crystst.loop1 = static_cast<std::int32_t>(r);
        traceRay(t, sink);
      }
      record_.add(block, static_cast<std::uint64_t>(r - first));
      if (r <= last) return;
    }
  }

  const std::unique_ptr<Setup> setup_;
  const scene::Scene sc_;
  const std::string toml_;
  const int threads_;
  RayRecord record_;
  const std::unique_ptr<const IcerayState> start_;
  std::atomic<std::int64_t> nextBlock_{0};
};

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

// The program's set-up is not meant for several threads at once (its tables are built on first
// use); runs are set up one after another, which takes milliseconds.
std::mutex setupMutex;

}  // namespace

std::string jsonOfTomlScene(const std::string& text, const std::string& name) {
  return jsonOfNode(scene::parseTomlTree(text, name)).dump();
}

std::variant<std::unique_ptr<Run>, SceneError> EngineBackend::prepare(const SceneSource& source, std::uint64_t maxRays,
                                                                       bool paths) const {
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

  auto setup = std::make_unique<Setup>();
  std::lock_guard lock(setupMutex);
  try {
    // As the program's driver sets up a scene run (driver.cpp), without its files and screen.
    Program& p = setup->p;
    auto& s = p.s;
    setConstants(p);
    setup->crystals = sceneCrystalsOf(sc);
    scene::applyScene(setup->crystals ? classPart(sc) : sc, p, kSceneName);
    checkParameters(p);
    deriveParameters(p);
    const bool spectral = sc.light.kind == scene::Light::Kind::Solar || (setup->crystals && !setup->crystals->wavelengths.empty());
    s.specst.spectral = spectral ? 1 : 0;
    s.viewst.ianal = 0;
    s.drawst.idraw = 0;
    if (sc.sunDiameter != 0.5f) p.d.rsun = s.consts.pi * (sc.sunDiameter / 0.5f) / 720.0f;
    prepareRun(p);
    if (sc.light.kind == scene::Light::Kind::Index) s.consts.rindex = sc.light.index;
    p.d.scene = setup->crystals.get();
    s.crystst.lfn = 0;
    s.drawst.kdraw = 1;
  } catch (const textio::ProgramExit&) {
    std::string m = setup->err.str();
    while (!m.empty() && (m.back() == '\n' || m.back() == '\r')) m.pop_back();
    return SceneError{m.empty() ? std::string(kSceneName) + ": the scene cannot be run" : m};
  } catch (const std::exception& e) {
    return SceneError{std::string(kSceneName) + ": " + e.what()};
  }
  return std::unique_ptr<Run>(std::make_unique<EngineRun>(std::move(setup), std::move(sc), std::move(toml), threads_, paths));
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
