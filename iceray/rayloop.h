// The Monte-Carlo core: for every ray a direction from the solar disk and a polarisation, then one
// crystal after another (a fixed count, or a random walk through a layer of optical thickness tau),
// each walked by TraceCrystal, and finally the sky plot or the ray-path drawing.
#pragma once

#include "iceray/program.h"

namespace iceray {

// Sun direction and the angles of the central sun ray (once per run, after sunel is known).
void setSun(Program& p);

// Runs rays loop1 = 1..nray, counting them in the driver's run counters; stops early (returning
// true) when a stop signal arrives, with d.raysTraced rays done. Returns false when the run ended
// early after the sixth ray-path drawing. Ends the program (status 1, a note on the error output)
// when 20 rays, a tenth of those traced or more, were given up after refused entries.
bool runRays(Program& p);

// The same for the rays loop1 = first..last (runRays is first = 1, last = nray).
bool runRayNumbers(Program& p, std::int32_t first, std::int32_t last);

// One ray (the body of the loop for the current loop1). Returns false after the sixth drawing.
bool traceRay(Program& p);

}  // namespace iceray
