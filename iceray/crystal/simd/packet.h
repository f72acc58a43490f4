// A packet of rays in lanes: what the packet walk reads (PacketScene, read-only for a run) and what
// it hands back for each finished ray (PacketRay), and the fixed order in which a packet draws its
// uniform numbers from the block's stream.
//
// The order of the draws (the same on every path, so the outputs are too). The block's rays are
// numbered in the order they are given a lane (or given up before they enter).
//   1. Entry attempts are made kPacketRays at a time, when a lane needs a ray and none waits: the
//      candidates take, one after the other, the numbers of one attempt each: the orientation's
//      (zenith, azimuth, roll: those their laws take), the entry point's (psi, rho), the
//      polarisation angle's. Those that enter wait in candidate order; the refused attempts
//      before one count as its refused entries, and maxRefusedEntries refused in a row make a ray
//      that is abandoned without entering.
//   2. Each round of the packet loop first gives every empty lane, in lane order, the next waiting
//      ray (with `refill` off only when all lanes are empty: the packet runs on with a mask until
//      its last ray ends),
//   3. then every lane at a face takes, in lane order, one number for the Fresnel choice (also
//      under total internal reflection, where it goes unused).
// A ray that leaves or is abandoned hands its PacketRay back in that round, in lane order, and
// empties its lane.
#pragma once

#include <cstdint>

namespace iceray::simd {

// Rays of a packet on every path (one AVX2 register, two SSE2 registers, eight scalar ones): loop
// decisions are taken per packet, so every path takes the same ones.
inline constexpr int kPacketRays = 8;
inline constexpr int kPacketPlanes = 20;  // the convex crystal's planes, padded
inline constexpr int kPacketPathFaces = 16;  // faces kept of a ray's path

// A variable of an orientation law, in radians (the laws of a scene's crystals). fullTurn: uniform
// over [0, 2 pi) (cos and sin from the turn table).
enum class LaneLaw : std::uint8_t { Fixed, Uniform, Gauss, Laplace, Sphere };
struct LaneVariable {
  LaneLaw law = LaneLaw::Fixed;
  float a = 0.0f, b = 0.0f;
  bool fullTurn = false;
};
constexpr int UniformsOf(const LaneVariable& v) {
  return v.law == LaneLaw::Fixed ? 0 : (v.law == LaneLaw::Gauss ? 2 : 1);
}

// The planes of a convex crystal in its own frame (c-axis z), as a structure of arrays: plane k
// keeps n . x <= d[k] (n a unit outward normal); padding planes have n = 0, d = 1.
struct PacketPlanes {
  alignas(32) float nx[kPacketPlanes], ny[kPacketPlanes], nz[kPacketPlanes], d[kPacketPlanes];
  std::int8_t face[kPacketPlanes];  // face number of plane k
  std::int32_t planes = 0;
  float radius = 0.0f;  // of a sphere about the origin that holds the crystal
};

struct PacketScene {
  float sun[3] = {0.0f, 0.0f, -1.0f};  // direction of travel of the sunlight (lab frame, unit)
  LaneVariable zenith, azimuth, roll;  // Rz(azimuth) Rx(zenith) Rz(roll), crystal to lab
  PacketPlanes crystal;                // a fixed crystal
  float index = 1.31f;                 // of ice
  float airIndex = 1.00029194f;
  std::int32_t traceLimit = 199;          // face cuts after which a ray inside is abandoned
  std::int32_t maxRefusedEntries = 1000000;  // refused entry attempts after which it is abandoned
  bool refill = true;
};

// Numbers one entry attempt takes.
constexpr int UniformsPerAttempt(const PacketScene& s) {
  return UniformsOf(s.zenith) + UniformsOf(s.azimuth) + UniformsOf(s.roll) + 3;
}

enum class PacketOutcome : std::int8_t { Left, Abandoned };

struct PacketRay {
  float dir[3];  // direction of travel on leaving (lab frame)
  float pol[3];  // polarisation (unit, across dir)
  std::int32_t ray;      // number of the ray in its block (the order of filling, from 0)
  std::int32_t cuts;     // face events, the entry's included
  std::int32_t refused;  // refused entry attempts before it entered
  PacketOutcome outcome;
  std::int8_t pathFaces;  // faces kept in path (at most kPacketPathFaces)
  std::int8_t path[kPacketPathFaces];
};

// A block's stream of the program's generator (graphics::Random's recurrence with the block's
// state and odd increment): uniform numbers k/32768, 1e-13 for k = 0.
struct PacketStream {
  std::uint32_t state, increment;
  std::int32_t next() {
    state = state * 214013u + increment;
    return static_cast<std::int32_t>((state >> 16) & 0x7fffu);
  }
};

}  // namespace iceray::simd
