// The ray loop and the crystal-layer walk.
#include "iceray/rayloop.h"

#include <cmath>
#include <string>

#include "iceray/crystal/crystalclass.h"
#include "iceray/crystal/geometry.h"
#include "iceray/crystal/polarisation.h"
#include "iceray/crystal/uniformtables.h"
#include "iceray/crystal/walk.h"
#include "iceray/interrupt.h"
#include "iceray/programsink.h"
#include "iceray/progress.h"
#include "iceray/raywavelength.h"
#include "iceray/scenetracer.h"
#include "iceray/tracefile.h"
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

// Wires the crystal walk's face events to the ray-trace recorder (the tracer's own trace codes) and
// to the sink (drawing events, the console messages).
class LoopObserver final : public WalkObserver {
 public:
  LoopObserver(IcerayState& s, RaySink& sink) : s_(s), sink_(sink) {}
  bool drawing = false;
  bool tracing = false;

  void entryFace(std::int16_t face) override {
    if (drawing) sink_.drawEvent(s_, face, 0);
    if (tracing) tracerec(s_, face);
  }
  void faceReached(std::int16_t face) override {
    if (drawing) sink_.drawEvent(s_, face, 1);
    if (tracing) tracerec(s_, face);
  }
  void firstCut() override { sink_.message(WalkMessage::FirstCut); }
  void noIntersection() override { sink_.message(WalkMessage::NoIntersection); }

 private:
  IcerayState& s_;
  RaySink& sink_;
};

// Smallest class k with cumw(k) > r. Rounding can leave cumw(11) just below a random number close
// to 1; the ray then goes to the last class that has a weight.
std::int32_t drawClass(Tracer& t) {
  const float r = t.uniform();
  for (std::int32_t k = 1; k <= 11; ++k)
    if (t.d.cumw[k - 1] > r) return k;
  for (std::int32_t k = 11; k >= 1; --k)
    if (t.d.wclass[k - 1] > 0.0f) return k;
  return 11;
}

// The class of the next crystal. A scene with convex crystals draws its population instead (the
// same one uniform number); a convex population counts as class 1 for the colours and tables.
std::int32_t drawCrystal(Tracer& t) {
  if (t.d.scene == nullptr) return drawClass(t);
  t.population = t.d.scene->draw(t.uniform());
  const std::int32_t cls = t.d.scene->pop[t.population].cls;
  return cls > 0 ? cls : 1;
}

bool convexCrystal(const Tracer& t) { return t.d.scene != nullptr && t.d.scene->pop[t.population].cls == 0; }

// The next crystal of the ray: its class drawn by weight, its orientation parameters and part tables,
// its part and size (a convex crystal is drawn by its walk).
void nextCrystal(Tracer& t) {
  auto& s = t.s;
  s.crystst.ktyp = drawCrystal(t);
  takeCrystal(s, t.d.ang1[s.crystst.ktyp - 1], t.d.ang2[s.crystst.ktyp - 1]);
  if (!convexCrystal(t)) shapeCrystal(s, t.rng, t.eck0Length);
}

// One crystal encounter by the walk of the crystal's kind. The convex walk's face events go to the
// ray-trace file (codes as a class-1 crystal's, with the face numbers of polyhedron.h) but not to
// the ray-path drawing, which draws the classes' crystals only.
WalkOutcome walkCrystal(Tracer& t, LoopObserver& obs) {
  if (!convexCrystal(t)) return TraceCrystal(t.s, t.rng, obs);
  const bool drawing = obs.drawing, recording = obs.recording;
  obs.drawing = false;
  obs.recording = obs.tracing;
  const WalkOutcome o = TraceConvex(t.s, t.rng, t.d.scene->pop[t.population].convex, *t.convex, obs);
  obs.drawing = drawing;
  obs.recording = recording;
  return o;
}

}  // namespace

void setSun(Program& p) {
  auto& d = p.d;
  d.sun[0] = 0.0f;
  d.sun[1] = p.s.rayst.cosel;
  d.sun[2] = -p.s.rayst.sinel;
  // The angles of the central sun ray are the same for every ray.
  d.sunPhi = fatan2(d.sun[1], d.sun[0]);
  d.sunTheta = -facos(d.sun[2]);
  d.sunCosTheta = fcos(d.sunTheta);
  d.sunSinTheta = fsin(d.sunTheta);
  d.sunCosPhi = fcos(d.sunPhi);
  d.sunSinPhi = fsin(d.sunPhi);
  for (int k = 1; k < kernel::kUniformSteps; ++k) {
    const float delta = d.rsun * fsqrt(static_cast<float>(k) / 32768.0f);
    d.sunDisk[k] = {fsin(delta), fcos(delta)};
  }
}

namespace {

// cos and sin of (2 pi) x for a uniform number x, looked up where the table holds it.
void turn(const IcerayState& s, float x, float& c, float& sn) {
  const auto& t = kernel::turnTable();
  const int k = t.pi == s.consts.pi ? kernel::uniformIndex(x) : -1;
  if (k > 0) {
    c = t.cs[k].c;
    sn = t.cs[k].s;
  } else {
    const float psi = 2.0f * s.consts.pi * x;
    c = fcos(psi);
    sn = fsin(psi);
  }
}

}  // namespace

Tracer programTracer(Program& p) {
  return {p.s,          p.rng,         p.d,          p.d.depth,
          p.d.eck0Length, p.d.nhitsum, p.d.ntrans, p.d.nrefl, p.d.abandonedAtLimit, p.d.abandonedRefused, p.convex};
}

bool traceRay(Tracer& t, RaySink& sink) {
  auto& s = t.s;
  const auto& d = t.d;
  const bool ps = s.viewst.postscript();
  const bool rec = s.viewst.recording();

  if (ps && s.crystst.loop1 % 20000 == 0) sink.progress(s.crystst.loop1);

  // The first crystal: its class is drawn here, its shape after the colour.
  s.crystst.ktyp = drawCrystal(t);
  s.tracest.itrace = 0;
  s.drawst.ile = 0;
  s.tracest.neb = -999;
  takeCrystal(s, d.ang1[s.crystst.ktyp - 1], d.ang2[s.crystst.ktyp - 1]);

  if (s.specst.spectral != 0) [[unlikely]] {
    // A spectral run: one uniform number gives the wavelength and the index for the whole ray, in
    // place of colour mode 2's three; the screen shows the band (colour mode 1 keeps its classes).
    // A scene's list of wavelengths takes the place of the solar spectrum.
    const float u = t.uniform();
    const SpectralSample w =
        d.scene != nullptr && !d.scene->wavelengths.empty() ? d.scene->wavelength(u) : spectralSample(u);
    s.specst.nm = w.nm;
    s.consts.rindex = w.rindex;
    if (!ps) sink.penColour(s.screen.icolmod == 1 ? d.colcls[s.crystst.ktyp - 1] : bandColour(bandOf(w.nm)));
  } else if (!ps) {
    if (s.screen.icolmod == 1) {
      sink.penColour(d.colcls[s.crystst.ktyp - 1]);
    } else if (s.screen.icolmod == 2) {
      const float r = t.uniform();
      const auto k = static_cast<std::int32_t>(3.0f * r + 1.0f);
      s.consts.rindex = d.rnwave[k - 1];
      sink.penColour(k == 1 ? 4 : (k == 2 ? 2 : 1));
    }
  }

  if (!convexCrystal(t)) shapeCrystal(s, t.rng, t.eck0Length);

  // Direction from the solar disk: tilt the central ray by delta towards azimuth psi.
  {
    const float r1 = t.uniform();
    const float r2 = t.uniform();
    float sd, cd;
    if (const int k = kernel::uniformIndex(r1); k > 0) {
      sd = d.sunDisk[k].s;
      cd = d.sunDisk[k].c;
    } else {
      const float delta = d.rsun * fsqrt(r1);
      sd = fsin(delta);
      cd = fcos(delta);
    }
    float cs, ss;
    turn(s, r2, cs, ss);
    const float sx = d.sun[0], sy = d.sun[1], sz = d.sun[2];
    const float ct = d.sunCosTheta, st = d.sunSinTheta, cp = d.sunCosPhi, sp = d.sunSinPhi;
    s.rayst.av3[0] = (ct * cp * cs - sp * ss) * sd + cd * sx;
    s.rayst.av3[1] = (ct * sp * cs + cp * ss) * sd + cd * sy;
    s.rayst.av3[2] = st * sd * cs + cd * sz;
  }
  // Polarisation: a unit vector perpendicular to the ray at a random azimuth.
  {
    const float* a = s.rayst.av3;
    const float phi = fatan2(a[1], a[0]);
    const float theta = -facos(a[2]);
    const float r3 = t.uniform();
    float cs, ss;
    turn(s, r3, cs, ss);
    const platform::SinCos th = platform::fsincos(theta), ph = platform::fsincos(phi);
    const float ct = th.c, st = th.s, cp = ph.c, sp = ph.s;
    s.polar.evec[0] = ct * cp * cs - sp * ss;
    s.polar.evec[1] = ct * sp * cs + cp * ss;
    s.polar.evec[2] = cs * st;
  }
  if (s.polphys.physical != 0) [[unlikely]] StartPhysicalRay(s);

  s.tracest.igen = 200;
  t.depth = 0.0f;
  s.viewst.imult = 0;

  const bool drawn = sink.drawsRay(s);
  LoopObserver obs(s, sink);
  obs.drawing = drawn;
  obs.tracing = rec;
  obs.recording = drawn || rec;

  // The summary counters count every ray that finishes, except in the recording run (it repeats
  // the rays of the first run).
  const float ntau = std::fabs(d.tau);
  for (;;) {
    // Decision: does the ray meet another crystal?
    if (d.tau > 0.0f) {
      float r;
      do {
        r = t.uniform();
      } while (r < 1.0E-32f);
      const float fpath = -flog(r);
      t.depth = t.depth - s.rayst.av3[2] * fpath;
      if (t.depth < 0.0f) {
        if (!rec) {
          t.nrefl += 1;
          t.nhitsum += s.viewst.imult;
        }
        break;
      }
      if (t.depth > d.tau) {
        if (!rec) {
          if (s.viewst.imult == 0) t.ntrans += 1;
          t.nhitsum += s.viewst.imult;
        }
        break;
      }
    } else if (!(static_cast<float>(s.viewst.imult) + 0.1f <= ntau)) {
      if (!rec) {
        if (s.viewst.imult == 0) t.ntrans += 1;
        t.nhitsum += s.viewst.imult;
      }
      break;
    }
    // Next crystal: the first is the one drawn at the ray start.
    if (s.viewst.imult != 0) nextCrystal(t);
    s.viewst.imult += 1;
    if (walkCrystal(t, obs) == WalkOutcome::Abandoned) {
      // A ray abandoned below the face-event limit gave up after refused entries.
      if (s.tracest.itrace >= kTraceLimit) {
        t.abandonedAtLimit += 1;
      } else {
        t.abandonedRefused += 1;
      }
      return true;
    }
  }

  if (s.drawst.idraw == 0) {
    // The event histogram: rays by their number of events, outside the drawing mode.
    if (!rec) s.tracest.nevent[s.tracest.igen - 1] += 1;
    sink.rayFinished(s);
  }
  if (drawn) return sink.rayDrawn(s);
  return true;
}

namespace {

// Rays given up after refused entries (a million attempts, about 0.1 s each) never occur with
// crystals that rays can enter; 20 of them, a tenth of the rays traced or more, mean that the
// crystals of this run, as the sun sees them, can hardly be entered: the run would take hours for
// a chart with few rays or none.
constexpr std::int32_t kHopelessRefusals = 20;
constexpr std::int32_t kHopelessShare = 10;

[[noreturn]] void giveUpRun(Program& p) {
  p.io.note("iceray: run given up: " + std::to_string(p.d.abandonedRefused) + " of the first " +
            std::to_string(p.d.raysTraced) + " rays found no way into their crystal in " +
            std::to_string(kMaxRefusedEntries) +
            " entry attempts (check the ratios and tilts of the crystal classes in " + p.d.parLines.file + ")");
  throw textio::ProgramExit{1};
}

}  // namespace

bool traceRay(Program& p) {
  Tracer t = programTracer(p);
  ProgramSink sink(p);
  try {
    return traceRay(t, sink);
  } catch (const RayStop& e) {
    p.io.stop(e.message);
  }
}

bool runRays(Program& p) { return runRayNumbers(p, 1, p.d.nray); }

bool isHopeless(std::int32_t refused, std::int32_t traced) {
  return refused >= kHopelessRefusals && std::int64_t{refused} * kHopelessShare >= traced;
}

void checkHopeless(Program& p) {
  if (isHopeless(p.d.abandonedRefused, p.d.raysTraced)) giveUpRun(p);
}

bool runRayNumbers(Program& p, std::int32_t first, std::int32_t last) {
  auto& d = p.d;
  d.raysTraced = d.abandonedAtLimit = d.abandonedRefused = 0;
  const std::int64_t marked = d.pointsMarked;
  // Only rays mark the chart while the loop runs.
  struct CountMarks {
    Driver& d;
    std::int64_t before;
    ~CountMarks() { d.raysMarked = d.pointsMarked - before; }
  } countMarks{d, marked};
  // Polled between rays; the counter stops at last, so a count of 2147483647 ends too.
  const PolledStop polled;
  if (last < first) return true;
  Tracer t = programTracer(p);
  ProgramSink sink(p);
  try {
    for (p.s.crystst.loop1 = first;; ++p.s.crystst.loop1) {
      if (stopSignal() != 0) return true;
      if (p.progress) p.progress->update(p.s.crystst.loop1 - first, last - first + 1);
      if (!traceRay(t, sink)) return false;
      d.raysTraced += 1;
      checkHopeless(p);
      if (p.s.crystst.loop1 == last) return true;
    }
  } catch (const RayStop& e) {
    p.io.stop(e.message);
  }
}

}  // namespace iceray
