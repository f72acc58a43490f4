// A worker of the engine: everything one tracer owns and changes, as a value. The state groups of
// the ray, the crystal and the walk, its random stream, the layer depth, the corner cache and its
// counters. The run value and the uniform-number tables are shared read-only. The sequential run is
// one worker on the program's stream; each thread of a parallel run has one, restarted per block
// on the block's stream (traceBlock in the pipeline).
//
// How a new piece plugs in: state that a new crystal kind or sampler carries from one ray or
// crystal to the next goes here (or into a state group), never into the run value or a film.
#pragma once

#include "iceray/crystal/convexwalk.h"
#include "iceray/engine/counters.h"
#include "iceray/state.h"
#include "platform/random.h"

namespace iceray {

struct Worker {
  IcerayState s;
  platform::Random rng;
  float depth = 0;       // optical depth reached in the layer
  float eck0Length = 0;  // length of the simple crystal whose corners eck0 holds (0: none)
  RunCounters counters;
  // A scene run with convex crystals (RunSpec::scene): the worker's own crystal and face path, and
  // the population of the present crystal.
  ConvexScratch convex;
  std::int32_t population = 0;

  float uniform() { return rng.uniform(s.rayst.iseed); }
};

}  // namespace iceray
