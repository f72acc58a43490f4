// The parallel run: rays cut into fixed blocks (blockstreams.h), traced by N worker threads, each
// block into its own buffer, and handed on by one writer, the calling thread, in block order. The
// outputs (chart, iceray.ps, iceray.ray, console, drawings, counters) are the same for every N.
// The sky and Stokes images' hits are added by the workers once a block is handed on
// (sharedfilms.h), so that the writer does not limit runs on many cores.
//
// The pipeline is std::jthread with a bounded reorder window rather than a task library: the writer
// has to be the program's own thread (the graphics, the console and the text layer's stops and
// faults belong to it, and it polls the stop flag), and the window is a ring of buffers that are
// reused, so memory stays a few blocks per worker whatever the ray count.
#pragma once

#include <cstdint>

#include "iceray/program.h"

namespace iceray::run {

// Reorder window: buffers per worker. A worker may run this many blocks ahead of the writer.
inline constexpr std::int32_t kBlocksPerWorker = 4;

// Rays loop1 = 1..nray on p.threads workers (at least one) into the program's outputs. Returns
// false when the run ended after the sixth ray-path drawing. A stop signal (stopSignal()) ends it
// after the blocks that are finished, in order, as at a normal end.
bool runRaysParallel(Program& p);

// Cores this process may run on (its affinity mask), at least 1: the thread count for "auto".
std::int32_t usableCores();

}  // namespace iceray::run
