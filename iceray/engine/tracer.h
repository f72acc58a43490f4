// The tracer: the life of one ray as small steps that read as the physics reads. The crystal class
// is drawn by weight, the colour or wavelength chosen, the crystal set up, the direction sampled
// from the solar disk and the polarisation started; then crystal after crystal (a fixed count, or a
// random walk through a layer of optical thickness tau, each free path drawn from the exponential
// law) is walked by TraceCrystal until the ray leaves, and the finished ray goes to the RaySink.
//
// The tracer works on a Worker (engine/worker.h): the worker's own state and stream, and the run
// value, read-only. It knows nothing of the text layer, the graphics, the console or the films.
// The sampling steps (sampling.h) are functions of their uniform numbers, so a test can feed them
// any value.
//
// How a new piece plugs in: a new sampler (a light source, an orientation law) is a function of
// uniform numbers in sampling.h, called where its draw belongs in traceRay; a new crystal kind adds its
// set-up to setUpCrystal and its walk beside TraceCrystal, chosen by the class; a new output is a
// film (films/film.h), never a change here.
#pragma once

#include <cstdint>

#include "iceray/engine/raysink.h"
#include "iceray/engine/sampling.h"
#include "iceray/engine/worker.h"
#include "iceray/runvalue/runvalue.h"

namespace iceray {

// The console shows the ray number every this many rays in PostScript mode.
inline constexpr std::int32_t kProgressEvery = 20000;

// --- the ray --------------------------------------------------------------------------------------

// One ray, number w.s.crystst.loop1, traced by the worker w into the sink; the summary counters go
// to `counters` (the worker's own, or the run's for the sequential run). Returns false when the
// sink ends the run (after the last ray-path drawing).
bool traceRay(Worker& w, const RunSpec& runSpec, RaySink& sink, RunCounters& counters);
inline bool traceRay(Worker& w, const RunSpec& runSpec, RaySink& sink) { return traceRay(w, runSpec, sink, w.counters); }

// The end of a ray traced elsewhere (the packet walk) that left the layer or its last crystal
// (exit: above or below; below for a count of crystals) after s.viewst.imult crystals, w.s holding
// it as traceRay leaves it: its exit counted, and the ray handed to the sink as traceRay does.
void finishRayOfLayer(Worker& w, RaySink& sink, RunCounters& counters, LayerExit exit);

}  // namespace iceray
