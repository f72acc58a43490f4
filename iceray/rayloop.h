// The Monte-Carlo core: for every ray a direction from the solar disk and a polarisation, then one
// crystal after another (a fixed count, or a random walk through a layer of optical thickness tau),
// each walked by TraceCrystal, and finally the sky plot or the ray-path drawing.
#pragma once

#include "iceray/program.h"

namespace iceray {

// Sun direction and the angles of the central sun ray (once per run, after sunel is known).
void setSun(Program& p);

// Runs rays loop1 = 1..nray. Returns false when the run ended early after the sixth ray-path
// drawing.
bool runRays(Program& p);

// One ray (the body of the loop for the current loop1). Returns false after the sixth drawing.
bool traceRay(Program& p);

}  // namespace iceray
