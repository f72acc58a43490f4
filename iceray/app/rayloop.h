// The program's runs of rays. The sequential run: one worker (engine/worker.h) on the program's
// random stream, tracing rays loop1 = first..last one after another. Each ray's outputs are recorded into a block buffer, as a
// parallel run's workers record theirs, and the buffer is handed to the program's outputs at once,
// after every ray (run/replay.h): the chart, the console and the drawings follow the rays as they
// are traced, and every ray-by-ray behaviour (a stop between rays, the give-up check, a fault in a
// ray) stays that of the loop.
#pragma once

#include <cstdint>

#include "iceray/engine/worker.h"
#include "iceray/app/program.h"
#include "iceray/run/blockbuffer.h"

namespace iceray {

// The rays loop1 = 1..nray into the program's outputs, counted in the run's counters; stops early
// (returning true) when a stop signal arrives, with d.counters.raysTraced rays done. Returns false
// when the run ended early after the sixth ray-path drawing. Ends the program (status 1, a note on
// the error output) when the run is hopeless (checkHopeless).
bool runRays(Program& p);

// The parallel run of the rays loop1 = 1..nray on p.runSpec.threads workers (run/parallelrun.h), into
// the same outputs in the same order; the same returns.
bool runRaysParallel(Program& p);

// The same for the rays loop1 = first..last (runRays is first = 1, last = nray).
bool runRayNumbers(Program& p, std::int32_t first, std::int32_t last);

// Whether 20 rays, a tenth of those traced or more, were given up after refused entries: the
// crystals of this run can hardly be entered.
bool isHopeless(std::int32_t refused, std::int32_t traced);

// Ends the program (status 1, a note on the error output) when the run counters d.counters
// (abandonedRefused of raysTraced) are hopeless.
void checkHopeless(Program& p);

// The program's worker, ready for a pass: on the first pass a copy of the program's state groups,
// on later ones with the modes of the chart (screen, view, drawings, projection) taken again.
Worker& sequentialWorker(Program& p);

// A stop or fault a block raised, raised now (after the block's outputs): a RayStop ends the
// program with its message (io.stop), anything else goes on up.
void raiseBlockFault(Program& p, const run::BlockBuffer& buf);

// One ray of the sequential run, number p.worker.s.crystst.loop1, into the program's outputs (the
// worker takes the program's state on the first call only). Returns false after the sixth drawing.
bool traceRay(Program& p);

}  // namespace iceray
