// The ray's path as the tracer records it from the walk's face events (paths/path.h): for simple
// and composite crystals it is the ray's trace codes (iceray.ray) read through the face numbers of
// paths/facenumbers.h, the joints between composite parts left out.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "iceray/crystal/crystalclass.h"
#include "iceray/engine/tracer.h"
#include "iceray/math/constants.h"
#include "iceray/paths/facenumbers.h"
#include "iceray/paths/notation.h"
#include "iceray/runvalue/parfile.h"
#include "iceray/runvalue/runstate.h"
#include "engine/oneclass_run.h"

namespace {

// A run value of one crystal class, randomly oriented (1) or a composite (8), one crystal a ray.
iceray::RunSpec oneClass(int cls) { return icetest::oneClassRun(cls, -1.0f); }

// The path a ray's trace codes spell: a simple crystal's code is 100 imult + 10 class + face, a
// composite's 100 class + 10 part + face.
std::string pathOfCodes(const iceray::IcerayState& s) {
  iceray::paths::Path p;
  for (int i = 0; i < s.tracest.itrace; ++i) {
    const int code = s.tracest.trace[i];
    const bool composite = code >= 800;
    const auto part = static_cast<std::int16_t>(composite ? code / 10 % 10 : 0);
    const std::uint8_t f = iceray::paths::parameterFileFace(static_cast<std::int16_t>(code % 10), part);
    if (f == 0) continue;
    if (p.crystals == 0) {
      p.enterCrystal(f, 0);
    } else {
      p.addFace(f);
    }
  }
  return iceray::paths::toString(p);
}

class PathSink final : public iceray::RaySink {
 public:
  int compared = 0, composite = 0, restarted = 0;
  bool restart = false;
  void progress(std::int32_t) override {}
  void penColour(std::int32_t) override {}
  void message(iceray::WalkMessage m) override { restart = restart || m == iceray::WalkMessage::NoIntersection; }
  bool drawsRay(const iceray::IcerayState&) override { return false; }
  void drawEvent(const iceray::IcerayState&, std::int16_t, std::int32_t) override {}
  bool rayDrawn(const iceray::IcerayState&) override { return true; }
  void rayFinished(iceray::IcerayState& s) override {
    // A restarted encounter keeps the codes of both attempts; the path only the last one's.
    if (restart) {
      ++restarted;
      restart = false;
      return;
    }
    EXPECT_EQ(iceray::paths::toString(s.pathst.path), pathOfCodes(s)) << "ray " << s.crystst.loop1;
    EXPECT_EQ(s.pathst.path.population[0], s.crystst.ktyp - 1);
    for (int i = 0; i < s.pathst.path.n; ++i) composite += s.pathst.path.entry[i] > 10 ? 1 : 0;
    ++compared;
  }
};

TEST(PathRecord, IsTheTraceCodesReadAsFaceNumbers) {
  for (const int cls : {1, 8, 9}) {
    const iceray::RunSpec runSpec = oneClass(cls);
    auto w = std::make_unique<iceray::Worker>();
    iceray::applyRunSpec(runSpec, w->s);
    w->s.rayst.sinel = runSpec.light.sinel;
    w->s.rayst.cosel = runSpec.light.cosel;
    w->s.viewst.ianal = 9;  // the recording pass: the walk writes the trace codes
    w->s.pathst.on = 1;
    PathSink sink;
    for (std::int32_t r = 1; r <= 2000; ++r) {
      w->s.crystst.loop1 = r;
      iceray::traceRay(*w, runSpec, sink);
    }
    EXPECT_GT(sink.compared, 1900) << "class " << cls;
    // The composites' rays meet pyramid faces (13-18, 23-28).
    if (cls >= 8) {
      EXPECT_GT(sink.composite, 500) << "class " << cls;
    }
  }
}

}  // namespace
