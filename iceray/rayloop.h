// The Monte-Carlo core: for every ray a direction from the solar disk and a polarisation, then one
// crystal after another (a fixed count, or a random walk through a layer of optical thickness tau),
// each walked by TraceCrystal, and finally the ray handed to a RaySink (chart or ray-path drawing).
// The loop works on a Tracer: one tracer's own state and the run's read-only tables. The
// sequential run has one, over the program's state; each worker of a parallel run has its own.
#pragma once

#include <cstdint>

#include "graphics/random.h"
#include "iceray/crystal/convexwalk.h"
#include "iceray/program.h"
#include "iceray/raysink.h"

namespace iceray {

// What one ray loop works on. It changes the state groups s, its random stream, the layer depth,
// the corner cache and the summary counters (nevent in s.tracest); it only reads the driver's
// tables (class weights and angles, refractive indices, the sun and its solar-disk table).
struct Tracer {
  IcerayState& s;
  graphics::Random& rng;
  const Driver& d;
  float& depth;
  float& eck0Length;
  std::int64_t& nhitsum;
  std::int32_t& ntrans;
  std::int32_t& nrefl;
  std::int32_t& abandonedAtLimit;  // rays given up at the face-event limit
  std::int32_t& abandonedRefused;  // and after refused entries
  // A scene run with convex crystals (d.scene set): the tracer's own crystal and path, and the
  // population of the present crystal.
  ConvexScratch* convex = nullptr;
  std::int32_t population = 0;

  float uniform() { return rng.uniform(s.rayst.iseed); }
};

// The tracer of the sequential run: the program's own state, stream and counters.
Tracer programTracer(Program& p);

// Sun direction and the angles of the central sun ray (once per run, after sunel is known).
void setSun(Program& p);

// One ray, number t.s.crystst.loop1. Returns false when the sink ends the run (after the last
// ray-path drawing).
bool traceRay(Tracer& t, RaySink& sink);

// The sequential run: rays loop1 = 1..nray into the program's outputs, counted in the driver's run
// counters; stops early (returning true) when a stop signal arrives, with d.raysTraced rays done.
// Returns false when the run ended early after the sixth ray-path drawing. Ends the program (status
// 1, a note on the error output) when the run is hopeless (checkHopeless).
bool runRays(Program& p);

// The same for the rays loop1 = first..last (runRays is first = 1, last = nray).
bool runRayNumbers(Program& p, std::int32_t first, std::int32_t last);

// Whether 20 rays, a tenth of those traced or more, were given up after refused entries: the
// crystals of this run can hardly be entered.
bool isHopeless(std::int32_t refused, std::int32_t traced);

// Ends the program (status 1, a note on the error output) when the run counters d.abandonedRefused
// and d.raysTraced are hopeless.
void checkHopeless(Program& p);

// One ray of the sequential run (the body of the loop for the current loop1). Returns false after
// the sixth drawing.
bool traceRay(Program& p);

}  // namespace iceray
