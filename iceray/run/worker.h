// One worker of a parallel run: its own state (a value: state groups, random stream, layer depth,
// corner cache, counters) and the tracing of one whole block into the block's buffer. The driver's
// tables are shared read-only, among them the solar-disk table of 256 KB.
#pragma once

#include <atomic>
#include <cstdint>

#include "graphics/random.h"
#include "iceray/imagesink.h"
#include "iceray/program.h"
#include "iceray/rayloop.h"
#include "iceray/run/blockbuffer.h"

namespace iceray::run {

struct WorkerState {
  IcerayState s;
  graphics::Random rng;
  float depth = 0, eck0Length = 0;
  std::int64_t nhitsum = 0;
  std::int32_t ntrans = 0, nrefl = 0, abandonedAtLimit = 0, abandonedRefused = 0;
  ConvexScratch convex;

  Tracer tracer(const Driver& d) {
    return {s, rng, d, depth, eck0Length, nhitsum, ntrans, nrefl, abandonedAtLimit, abandonedRefused, &convex};
  }
};

// Traces block b (rays b * kBlockRays + 1 ... up to nray) into buf. The block starts from the run's
// state `start` and its own stream, whatever the worker traced before, so its outputs depend on the
// run and b only. A stop or fault raised by a ray ends the block; buf.fault then holds it.
// image: the run's sky image, whose hits go to buf.image, or none. Returns false when the block was
// broken off between rays, unfinished, because a stop signal arrived or *cancel was raised (the
// writer has ended the run): a slow ray is the longest wait.
bool traceBlock(WorkerState& w, const IcerayState& start, const Driver& d, std::int64_t b, std::int32_t nray,
                BlockBuffer& buf, const ImageSink* image = nullptr, const std::atomic<bool>* cancel = nullptr);

}  // namespace iceray::run
