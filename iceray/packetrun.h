// The SIMD walk of a scene run (--walk): the rays of a scene whose crystals are all convex traced
// by the packet walk (iceray/crystal/simd/packet_walk.h) on the dispatch path the processor has, a
// block of rays at a time, each finished ray handed to the run's sink as the ray loop hands it. The
// packet walk draws its numbers in its own order (packet.h), so its rays are not the scalar walk's
// rays; they follow the same laws. A run the packet walk cannot trace (the parameter file's classes,
// birefringence, more than one crystal per ray, ray-path drawings, the ray-trace file) keeps the
// scalar walk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "iceray/crystal/convexwalk.h"
#include "iceray/crystal/simd/dispatch.h"
#include "iceray/crystal/simd/packet.h"
#include "iceray/rayloop.h"
#include "iceray/raysink.h"

namespace iceray {

struct PacketRun {
  simd::SimdPath path = simd::SimdPath::Scalar;
  simd::PacketScene scene;
  std::unique_ptr<simd::PacketSunDisk> disk;  // the scene's sun.disk
};

struct Program;
struct Settings;

// The packet walk of the run by --walk (none for --walk scalar, or where packetWalkRefusal
// speaks; a --walk simd... given on the command line then notes why on standard error).
std::unique_ptr<PacketRun> choosePacketWalk(Program& p, const Settings& settings);

// Why the run cannot take the packet walk, or "" when it can.
std::string packetWalkRefusal(const IcerayState& s, const Driver& d);

// The packet scene of the run's convex populations (packetWalkRefusal must be "").
std::unique_ptr<PacketRun> makePacketRun(const IcerayState& s, const Driver& d, simd::SimdPath path);

// A convex population's law, shape and entry disk for the packet walk.
simd::PacketPopulation packetPopulationOf(const ConvexCrystal& c);

// Called for each ray given up after refused entries, with its offset from the first ray.
struct RefusedRays {
  void (*note)(void* context, std::int64_t offset) = nullptr;
  void* context = nullptr;
};

// Rays first..last (crystst.loop1 numbers) from the tracer's stream into the sink, in the order
// the packet walk ends them, kBlockRays at a time; counts them in the tracer's counters as the ray
// loop does.
void tracePacketRays(Tracer& t, RaySink& sink, const PacketRun& run, std::int64_t first, std::int64_t last,
                     RefusedRays refused = {});

}  // namespace iceray
