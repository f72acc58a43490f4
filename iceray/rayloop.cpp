// The ray loop and the crystal-layer walk.
#include "iceray/rayloop.h"

#include <cmath>
#include <string>

#include "iceray/crystal/composite.h"
#include "iceray/crystal/geometry.h"
#include "iceray/crystal/uniformtables.h"
#include "iceray/crystal/walk.h"
#include "iceray/display/raydraw.h"
#include "iceray/display/skyplot.h"
#include "iceray/interrupt.h"
#include "iceray/progress.h"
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

// Wires the crystal walk's face events to the ray-path drawing, the ray-trace recorder and the
// console.
class DriverObserver final : public WalkObserver {
 public:
  explicit DriverObserver(Program& p) : p_(p) {}
  bool drawing = false;
  bool tracing = false;

  void entryFace(std::int16_t face) override {
    if (drawing) raydraw(p_, face, 0);
    if (tracing) tracerec(p_, face);
  }
  void faceReached(std::int16_t face) override {
    if (drawing) raydraw(p_, face, 1);
    if (tracing) tracerec(p_, face);
  }
  void firstCut() override { p_.io.writeFree(textio::kConsole, {"Main-Firstcut"}); }
  void noIntersection() override { p_.io.writeFree(textio::kConsole, {"Main - no intersection"}); }

 private:
  Program& p_;
};

// Smallest class k with cumw(k) > r. Rounding can leave cumw(11) just below a random number close
// to 1; the ray then goes to the last class that has a weight.
std::int32_t drawClass(Program& p) {
  const float r = p.uniform();
  for (std::int32_t k = 1; k <= 11; ++k)
    if (p.d.cumw[k - 1] > r) return k;
  for (std::int32_t k = 11; k >= 1; --k)
    if (p.d.wclass[k - 1] > 0.0f) return k;
  return 11;
}

// The class's orientation parameters in radians and the part tables of a composite class.
void takeCrystal(Program& p) {
  auto& s = p.s;
  const std::int32_t k = s.crystst.ktyp;
  s.orient.ang1r = p.d.ang1[k - 1] / s.consts.raddeg;
  s.orient.ang2r = p.d.ang2[k - 1] / s.consts.raddeg;
  if (k <= 7) {
    s.shapes.ff[k - 1] = 1.0f;
  } else {
    s.shapes.wvar[0] = s.shapes.hvar1[k - 1];
    s.shapes.wvar[1] = s.shapes.hclass[k - 1];
    s.shapes.wvar[2] = s.shapes.hvar3[k - 1];
    s.shapes.fvar[0] = 1.0f - 1.2316f / s.shapes.wvar[0];
    s.shapes.fvar[1] = 1.0f;
    s.shapes.fvar[2] = 1.0f - 1.2316f / s.shapes.wvar[2];
  }
}

void shapeCrystal(Program& p) {
  auto& s = p.s;
  GetKristallpara(s, p.rng, s.walk.dzuh);
  s.consts.r = 1.0f;
  s.consts.h = 2.0f * s.consts.r / s.walk.dzuh;
  s.consts.rcry = fsqrt(s.consts.r * s.consts.r + (s.consts.h / 2.0f) * (s.consts.h / 2.0f));
  s.walk.rdisk = s.consts.rcry;
  // The corners of a simple crystal depend on its length alone (r = 1, no taper, no turn): a class
  // drawn again with the same length keeps them.
  if (s.crystst.ktyp <= 7) {
    if (p.d.eck0Length == s.consts.h) return;
    p.d.eck0Length = s.consts.h;
  } else {
    p.d.eck0Length = 0.0f;
  }
  SetEcken(s);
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
void turn(const Program& p, float x, float& c, float& sn) {
  const auto& t = kernel::turnTable();
  const int k = t.pi == p.s.consts.pi ? kernel::uniformIndex(x) : -1;
  if (k > 0) {
    c = t.cs[k].c;
    sn = t.cs[k].s;
  } else {
    const float psi = 2.0f * p.s.consts.pi * x;
    c = fcos(psi);
    sn = fsin(psi);
  }
}

}  // namespace

bool traceRay(Program& p) {
  auto& s = p.s;
  auto& d = p.d;
  auto& io = p.io;
  const bool ps = s.viewst.ips == 1;
  const bool rec = s.viewst.ianal == 9;

  if (ps && s.crystst.loop1 % 20000 == 0) io.writeFree(textio::kConsole, {s.crystst.loop1});

  s.crystst.ktyp = drawClass(p);
  s.tracest.itrace = 0;
  s.drawst.ile = 0;
  s.tracest.neb = -999;
  takeCrystal(p);

  if (!ps) {
    if (s.screen.icolmod == 1) {
      p.g.pencolor(d.colcls[s.crystst.ktyp - 1]);
    } else if (s.screen.icolmod == 2) {
      const float r = p.uniform();
      const auto k = static_cast<std::int32_t>(3.0f * r + 1.0f);
      s.consts.rindex = d.rnwave[k - 1];
      p.g.pencolor(k == 1 ? 4 : (k == 2 ? 2 : 1));
    }
  }

  shapeCrystal(p);

  // Direction from the solar disk: tilt the central ray by delta towards azimuth psi.
  {
    const float r1 = p.uniform();
    const float r2 = p.uniform();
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
    turn(p, r2, cs, ss);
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
    const float r3 = p.uniform();
    float cs, ss;
    turn(p, r3, cs, ss);
    const platform::SinCos th = platform::fsincos(theta), ph = platform::fsincos(phi);
    const float ct = th.c, st = th.s, cp = ph.c, sp = ph.s;
    s.polar.evec[0] = ct * cp * cs - sp * ss;
    s.polar.evec[1] = ct * sp * cs + cp * ss;
    s.polar.evec[2] = cs * st;
  }

  s.tracest.igen = 200;
  d.depth = 0.0f;
  s.viewst.imult = 0;

  const bool drawn = !ps && s.drawst.idraw == 1 && s.drawst.kdraw <= 6 &&
                     s.crystst.loop1 == s.drawst.nrdraw[s.drawst.kdraw - 1];
  DriverObserver obs(p);
  obs.drawing = drawn;
  obs.tracing = rec;
  obs.recording = drawn || rec;

  const float ntau = std::fabs(d.tau);
  for (;;) {
    // Decision: does the ray meet another crystal?
    if (d.tau > 0.0f) {
      float r;
      do {
        r = p.uniform();
      } while (r < 1.0E-32f);
      const float fpath = -flog(r);
      d.depth = d.depth - s.rayst.av3[2] * fpath;
      if (d.depth < 0.0f) {
        if (!rec) {
          d.nrefl += 1;
          d.nhitsum += s.viewst.imult;
        }
        break;
      }
      if (d.depth > d.tau) {
        if (!rec) {
          if (s.viewst.imult == 0) d.ntrans += 1;
          d.nhitsum += s.viewst.imult;
        }
        break;
      }
    } else if (!(static_cast<float>(s.viewst.imult) + 0.1f <= ntau)) {
      if (!rec) {
        if (s.viewst.imult == 0) d.ntrans += 1;
        d.nhitsum += s.viewst.imult;
      }
      break;
    }
    // Next crystal: the first is the one drawn at the ray start.
    if (s.viewst.imult != 0) {
      s.crystst.ktyp = drawClass(p);
      takeCrystal(p);
      shapeCrystal(p);
    }
    s.viewst.imult += 1;
    if (TraceCrystal(s, p.rng, obs) == WalkOutcome::Abandoned) {
      // A ray abandoned below the face-event limit gave up after refused entries.
      if (s.tracest.itrace >= kTraceLimit) {
        d.abandonedAtLimit += 1;
      } else {
        d.abandonedRefused += 1;
      }
      return true;
    }
  }

  if (s.drawst.idraw == 0) plotray(p);
  if (drawn) {
    raydraw(p, s.tracest.neb, 2);
    if (s.drawst.kdraw < 6) {
      s.drawst.kdraw += 1;
    } else {
      return false;
    }
  }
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
            " entry attempts (check the ratios and tilts of the crystal classes in iceray.par)");
  throw textio::ProgramExit{1};
}

}  // namespace

bool runRays(Program& p) { return runRayNumbers(p, 1, p.d.nray); }

bool runRayNumbers(Program& p, std::int32_t first, std::int32_t last) {
  auto& d = p.d;
  d.raysTraced = d.abandonedAtLimit = d.abandonedRefused = 0;
  d.raysMarked = 0;
  // Polled between rays; the counter stops at last, so a count of 2147483647 ends too.
  const PolledStop polled;
  if (last < first) return true;
  for (p.s.crystst.loop1 = first;; ++p.s.crystst.loop1) {
    if (stopSignal() != 0) return true;
    if (p.progress) p.progress->update(p.s.crystst.loop1 - first, last - first + 1);
    if (!traceRay(p)) return false;
    d.raysTraced += 1;
    if (d.abandonedRefused >= kHopelessRefusals && d.abandonedRefused * kHopelessShare >= d.raysTraced)
      giveUpRun(p);
    if (p.s.crystst.loop1 == last) return true;
  }
}

}  // namespace iceray
