// The SIMD walk of a scene run (--walk): the rays of a scene whose crystals are all convex traced
// by the packet walk (iceray/crystal/simd/packet_walk.h) on the dispatch path the processor has, a
// block of rays at a time, each finished ray handed to the sink as the tracer hands it. The packet
// walk draws its numbers in its own order (packet.h), so its rays are not the scalar walk's rays;
// they follow the same laws, rays that meet more than one crystal (a count of them, or a layer)
// included. A run the packet walk cannot trace (the parameter file's classes, ray-path drawings,
// the ray-trace file) keeps the scalar walk.
#pragma once

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "iceray/crystal/convexwalk.h"
#include "iceray/crystal/simd/dispatch.h"
#include "iceray/crystal/simd/packet.h"
#include "iceray/engine/counters.h"
#include "iceray/engine/raysink.h"
#include "iceray/engine/worker.h"
#include "iceray/runvalue/runvalue.h"

namespace iceray {

struct PacketRun {
  simd::SimdPath path = simd::SimdPath::Scalar;
  simd::PacketScene scene;
  std::unique_ptr<simd::PacketSunDisk> disk;  // the scene's sun.disk
};

// Why the run cannot take the packet walk, or "" when it can (s: the run's state groups).
std::string packetWalkRefusal(const RunSpec& runSpec, const IcerayState& s);

// The packet scene of the run's convex populations (packetWalkRefusal must be ""; s: the run's
// state groups, for birefringence's n_e - n_o).
std::unique_ptr<PacketRun> makePacketRun(const RunSpec& runSpec, const IcerayState& s, simd::SimdPath path);

// A convex population's law, shape and entry disk for the packet walk.
simd::PacketPopulation packetPopulationOf(const ConvexCrystal& c);

// Called for each ray given up after refused entries, with its offset from the first ray.
struct RefusedRays {
  void (*note)(void* context, std::int64_t offset) = nullptr;
  void* context = nullptr;
};

// The scalar walk's run-time guard for a ray the packet walk finished: the packet walk holds the
// floating-point traps (its unused lanes compute on anything), so a finished ray whose direction is
// not finite raises the invalid operation here, where the program's traps report it as they report
// the scalar walk's arithmetic faults. One branch per ray.
inline void guardFinishedRay(const simd::PacketRay& r) {
  if (!(std::isfinite(r.dir[0]) && std::isfinite(r.dir[1]) && std::isfinite(r.dir[2]))) [[unlikely]]
    std::feraiseexcept(FE_INVALID);
}

// Rays first..last (crystst.loop1 numbers) from the worker's stream into the sink, kBlockRays at a
// time, in the order the packet walk ends them; counts them in `counters` as the tracer does.
void tracePacketRays(Worker& w, const RunSpec& runSpec, const PacketRun& run, RaySink& sink, RunCounters& counters,
                     std::int64_t first, std::int64_t last, RefusedRays refused = {});

}  // namespace iceray
