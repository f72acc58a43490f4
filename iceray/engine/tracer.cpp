// The ray's life in steps; see tracer.h.
#include "iceray/engine/tracer.h"

#include <cmath>

#include "iceray/crystal/crystalclass.h"
#include "iceray/crystal/polarisation.h"
#include "iceray/crystal/uniformtables.h"
#include "iceray/crystal/walk.h"
#include "iceray/engine/tracecodes.h"
#include "iceray/engine/wavelength.h"
#include "iceray/engine/scenetracer.h"
#include "iceray/paths/facenumbers.h"
#include "platform/elementary.h"
#include "platform/elementary_pairs.h"

namespace iceray {

using platform::facos;
using platform::fatan2;
using platform::fcos;
using platform::flog;
using platform::fsin;
using platform::fsqrt;

namespace {

// Wires the crystal walk's face events to the ray-trace recorder (the worker's own trace codes) and
// to the sink (drawing events, the console messages).
class LoopObserver final : public WalkObserver {
 public:
  LoopObserver(IcerayState& s, RaySink& sink) : s_(s), sink_(sink) {}
  bool drawing = false;
  bool tracing = false;
  bool convexFaces = false;  // the faces reported are a convex crystal's (no parts, no joints)

  void entryFace(std::int16_t face) override {
    if (drawing) sink_.drawEvent(s_, face, 0);
    if (tracing) tracerec(s_, face);
    if (s_.pathst.on != 0) recordEntry(face);
  }
  void faceReached(std::int16_t face) override {
    if (drawing) sink_.drawEvent(s_, face, 1);
    if (tracing) tracerec(s_, face);
    if (s_.pathst.on != 0) {
      const std::uint8_t f = faceNumber(face);
      if (f != 0) s_.pathst.path.addFace(f);  // (0: a joint between the parts of a composite)
    }
  }
  void firstCut() override { sink_.message(WalkMessage::FirstCut); }
  void noIntersection() override { sink_.message(WalkMessage::NoIntersection); }

 private:
  std::uint8_t faceNumber(std::int16_t face) const {
    return convexFaces ? static_cast<std::uint8_t>(face) : paths::parameterFileFace(face, s_.crystst.Tri);
  }
  // The ray's path: a new crystal, or the present one entered afresh after the walk found no way on.
  void recordEntry(std::int16_t face) {
    auto& ps = s_.pathst;
    const std::uint8_t f = faceNumber(face);
    if (ps.path.crystals > 0 && ps.imult == s_.viewst.imult) {
      ps.path.restartCrystal(f);
    } else {
      const std::int32_t pop = ps.population >= 0 ? ps.population : s_.crystst.ktyp - 1;
      ps.path.enterCrystal(f, static_cast<std::uint8_t>(pop));
      ps.imult = s_.viewst.imult;
    }
  }

  IcerayState& s_;
  RaySink& sink_;
};

// The class of the next crystal. A scene with convex crystals draws its population instead (the
// same one uniform number); a convex population counts as class 1 for the colours and tables.
std::int32_t drawCrystal(Worker& w, const RunSpec& runSpec) {
  if (runSpec.scene == nullptr) return drawClass(w.uniform(), runSpec.crystals);
  w.population = runSpec.scene->draw(w.uniform());
  w.s.pathst.population = w.population;  // the path names the scene's population
  const std::int32_t cls = runSpec.scene->pop[w.population].cls;
  return cls > 0 ? cls : 1;
}

bool convexCrystal(const Worker& w, const RunSpec& runSpec) {
  return runSpec.scene != nullptr && runSpec.scene->pop[w.population].cls == 0;
}

// The crystal of class ktyp: its orientation parameters and part tables, then its part and size (a
// convex crystal is drawn by its walk).
void setUpCrystal(Worker& w, const RunSpec& runSpec) {
  const CrystalClasses& c = runSpec.crystals;
  const std::int32_t k = w.s.crystst.ktyp;
  takeCrystal(w.s, c.ang1[k - 1], c.ang2[k - 1]);
  if (!convexCrystal(w, runSpec)) shapeCrystal(w.s, w.rng, w.eck0Length);
}

// One crystal encounter by the walk of the crystal's kind. The convex walk's face events go to the
// ray-trace file (codes as a class-1 crystal's, with the face numbers of polyhedron.h) but not to
// the ray-path drawing, which draws the classes' crystals only.
WalkOutcome walkCrystal(Worker& w, const RunSpec& runSpec, LoopObserver& obs) {
  if (!convexCrystal(w, runSpec)) return TraceCrystal(w.s, w.rng, obs);
  const bool drawing = obs.drawing, recording = obs.recording;
  obs.drawing = false;
  obs.recording = obs.tracing || w.s.pathst.on != 0;
  obs.convexFaces = true;  // the convex walk's faces are numbered as paths number them
  const WalkOutcome o = TraceConvex(w.s, w.rng, runSpec.scene->pop[w.population].convex, w.convex, obs);
  obs.convexFaces = false;
  obs.drawing = drawing;
  obs.recording = recording;
  return o;
}

// The colour of the ray: in a spectral run its wavelength and index from one uniform number (in
// place of colour mode 2's three), the screen showing the band (colour mode 1 keeps its classes);
// otherwise, on the screen, the class colour (mode 1) or one of three wavelengths (mode 2).
void chooseColour(Worker& w, const RunSpec& runSpec, bool ps, RaySink& sink) {
  auto& s = w.s;
  const CrystalClasses& c = runSpec.crystals;
  if (s.specst.spectral != 0) [[unlikely]] {
    // A scene's list of wavelengths takes the place of the solar spectrum.
    const float u = w.uniform();
    const SpectralSample sample =
        runSpec.scene != nullptr && !runSpec.scene->wavelengths.empty() ? runSpec.scene->wavelength(u) : spectralSample(u);
    s.specst.nm = sample.nm;
    s.consts.rindex = sample.rindex;
    if (!ps) sink.penColour(s.screen.icolmod == 1 ? c.colcls[s.crystst.ktyp - 1] : bandColour(bandOf(sample.nm)));
  } else if (!ps) {
    if (s.screen.icolmod == 1) {
      sink.penColour(c.colcls[s.crystst.ktyp - 1]);
    } else if (s.screen.icolmod == 2) {
      const float r = w.uniform();
      const auto k = static_cast<std::int32_t>(3.0f * r + 1.0f);
      s.consts.rindex = runSpec.light.rnwave[k - 1];
      sink.penColour(k == 1 ? 4 : (k == 2 ? 2 : 1));
    }
  }
}

// The summary counters of a ray that left the layer (none in the recording pass: it repeats the
// rays of the first).
void countExit(RunCounters& c, LayerExit exit, std::int32_t imult, bool rec) {
  if (rec) return;
  if (exit == LayerExit::Above) {
    c.nrefl += 1;
  } else if (imult == 0) {
    c.ntrans += 1;
  }
  c.nhitsum += imult;
}

// A finished ray to the sink, outside the drawing mode, counted in the event histogram (rays by
// their number of events) outside the recording pass.
void handRayOn(IcerayState& s, RaySink& sink, RunCounters& counters, bool rec) {
  if (s.drawst.idraw != 0) return;
  if (!rec) counters.nevent[s.tracest.igen - 1] += 1;
  sink.rayFinished(s);
}

}  // namespace

bool traceRay(Worker& w, const RunSpec& runSpec, RaySink& sink, RunCounters& counters) {
  auto& s = w.s;
  const float tau = runSpec.scattering.tau;
  const bool ps = s.viewst.postscript();
  const bool rec = s.viewst.recording();

  if (ps && s.crystst.loop1 % kProgressEvery == 0) sink.progress(s.crystst.loop1);

  // The first crystal: its class is drawn here, its shape after the colour.
  s.crystst.ktyp = drawCrystal(w, runSpec);
  s.tracest.itrace = 0;
  s.drawst.ile = 0;
  s.tracest.neb = -999;
  takeCrystal(s, runSpec.crystals.ang1[s.crystst.ktyp - 1], runSpec.crystals.ang2[s.crystst.ktyp - 1]);
  chooseColour(w, runSpec, ps, sink);
  if (!convexCrystal(w, runSpec)) shapeCrystal(s, w.rng, w.eck0Length);

  {
    const float r1 = w.uniform();
    const float r2 = w.uniform();
    sunDiscDirection(runSpec.light, s.consts.pi, r1, r2, s.rayst.av3);
  }
  startPolarisation(s.rayst.av3, s.consts.pi, w.uniform(), s.polar.evec);
  if (s.polphys.physical != 0) [[unlikely]] StartPhysicalRay(s);

  s.tracest.igen = kTraceSlots;
  w.depth = 0.0f;
  s.viewst.imult = 0;

  const bool drawn = sink.drawsRay(s);
  LoopObserver obs(s, sink);
  obs.drawing = drawn;
  obs.tracing = rec;
  if (s.pathst.on != 0) [[unlikely]] s.pathst.path.clear();
  obs.recording = drawn || rec || s.pathst.on != 0;

  const float ntau = std::fabs(tau);
  for (;;) {
    // Does the ray meet another crystal? In a layer, after a free path; else while it has met
    // fewer than |tau|.
    if (tau > 0.0f) {
      float r;
      do {
        r = w.uniform();
      } while (r < 1.0E-32f);
      if (const LayerExit exit = freePath(w.depth, s.rayst.av3[2], r, tau); exit != LayerExit::Inside) {
        countExit(counters, exit, s.viewst.imult, rec);
        break;
      }
    } else if (!(static_cast<float>(s.viewst.imult) + 0.1f <= ntau)) {
      countExit(counters, LayerExit::Below, s.viewst.imult, rec);
      break;
    }
    // Next crystal: the first is the one drawn at the ray start.
    if (s.viewst.imult != 0) {
      s.crystst.ktyp = drawCrystal(w, runSpec);
      setUpCrystal(w, runSpec);
    }
    s.viewst.imult += 1;
    if (walkCrystal(w, runSpec, obs) == WalkOutcome::Abandoned) {
      // A ray abandoned below the face-event limit gave up after refused entries.
      if (s.tracest.itrace >= kTraceLimit) {
        counters.abandonedAtLimit += 1;
      } else {
        counters.abandonedRefused += 1;
      }
      return true;
    }
  }

  handRayOn(s, sink, counters, rec);
  if (drawn) return sink.rayDrawn(s);
  return true;
}

void finishRayOfLayer(Worker& w, RaySink& sink, RunCounters& counters, LayerExit exit) {
  auto& s = w.s;
  const bool rec = s.viewst.recording();
  countExit(counters, exit, s.viewst.imult, rec);
  handRayOn(s, sink, counters, rec);
}

}  // namespace iceray
