// One worker of a parallel run: its own state (a value: state groups, random stream, layer depth,
// corner cache, counters) and the tracing of one whole block into the block's buffer. The driver's
// tables are shared read-only, among them the solar-disk table of 256 KB.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/random.h"
#include "iceray/films/filmset.h"
#include "iceray/program.h"
#include "iceray/rayloop.h"
#include "iceray/run/blockbuffer.h"

namespace iceray::run {

struct WorkerState {
  IcerayState s;
  platform::Random rng;
  float depth = 0, eck0Length = 0;
  RunCounters counters;

  Tracer tracer(const Driver& d) { return {s, rng, d, depth, eck0Length, counters}; }
};

// Traces block b (rays b * kBlockRays + 1 ... up to nray) into buf. The block starts from the run's
// state `start` and its own stream, whatever the worker traced before, so its outputs depend on the
// run and b only. A stop or fault raised by a ray ends the block; buf.fault then holds it.
// films: the run's films, whose blocks in buf take the finished rays, or none. Returns false when the block was
// broken off between rays, unfinished, because a stop signal arrived or *cancel was raised (the
// writer has ended the run): a slow ray is the longest wait.
bool traceBlock(WorkerState& w, const IcerayState& start, const Driver& d, std::int64_t b, std::int32_t nray,
                BlockBuffer& buf, const films::FilmSet* films = nullptr, const std::atomic<bool>* cancel = nullptr);

}  // namespace iceray::run
