// A block of a parallel run traced by one worker (engine/worker.h: its own state groups, random
// stream, layer depth, corner cache, counters) into the block's buffer. The run value is shared
// read-only, among it the solar-disk table of 256 KB.
#pragma once

#include <atomic>
#include <cstdint>

#include "iceray/films/filmset.h"
#include "iceray/engine/worker.h"
#include "iceray/runvalue/runvalue.h"
#include "iceray/run/blockbuffer.h"

namespace iceray::run {

// Traces block b (rays b * kBlockRays + 1 ... up to nray) into buf. The block starts from the run's
// state `start` and its own stream, whatever the worker traced before, so its outputs depend on the
// run and b only. A stop or fault raised by a ray ends the block; buf.fault then holds it.
// films: the run's films, whose blocks in buf take the finished rays, or none. Returns false when the block was
// broken off between rays, unfinished, because a stop signal arrived or *cancel was raised (the
// writer has ended the run): a slow ray is the longest wait.
bool traceBlock(Worker& w, const IcerayState& start, const RunSpec& runSpec, std::int64_t b, std::int32_t nray,
                BlockBuffer& buf, const films::FilmSet* films = nullptr, const std::atomic<bool>* cancel = nullptr);

}  // namespace iceray::run
