// A packet of rays in lanes: what the packet walk reads (PacketScene: the convex crystals of a
// scene's populations, read-only for a run), where its rays come from (PacketSource: a ray's start
// and the crystals of variable shape, drawn by the run), and what it hands back for each finished
// ray (PacketRay). The packet walk is the convex walk's (convexwalk.h) over kPacketRays rays side by
// side: the same entry by the sun's cross-section, the same optics of the carried or the physical
// polarisation (birefringent ice included), the same limits; its results agree with it in
// distribution, not bit for bit (its own draw order and its vector form of the optics).
//
// The order of the draws (the same on every path, so the outputs are too). The block's rays are
// numbered in the order they are given a lane (or given up before they enter).
//   1. Each round of the packet loop first gives every empty lane, in lane order, a ray (with
//      `refill` off only when all lanes are empty: the packet then runs on with a mask until its
//      last ray ends). The ray draws its population (PacketSource::population) and takes the next
//      ray of that population that entered its crystal.
//   2. When none waits, kPacketRays entry attempts of that population are made, one candidate
//      after the other drawing: the light's wavelength or colour (PacketSource::startAttempt), the
//      ray's tilt from the sun's centre and its azimuth, the polarisation's azimuth (the ray loop's
//      three numbers of a ray's start, computed as it computes them but without angles: the
//      polarisation is e_theta cos + e_phi sin of its azimuth in the ray's own spherical frame),
//      then, as in the convex walk, the crystal's
//      numbers (variable shapes only, PacketSource::drawShape), the orientation's (zenith, azimuth,
//      roll: those their laws take), the entry point's two (psi, rho). Those that enter wait in
//      candidate order, each with the refused attempts of its population before it;
//      maxRefusedEntries refused in a row make a ray that is abandoned without entering.
//   3. Then every lane at a face takes, in lane order, one number for the Fresnel choice (none
//      under total internal reflection). With birefringent ice the same number also chooses, at
//      the entry face, between the ordinary and the extraordinary wave (polarisation.cpp's order:
//      reflected below R, ordinary below R plus the ordinary wave's share of the transmitted power).
//   4. With birefringent ice, then every lane that was reflected inside its crystal (totally or
//      not) and goes on to its next face takes, in lane order, one number for the wave it goes on
//      as: its reflected field split into the ordinary and the extraordinary wave of its new
//      direction by their powers. (A ray abandoned at that face takes none.)
// A ray that leaves or is abandoned hands its PacketRay back in that round, in lane order, and
// empties its lane.
//
// Rays that meet more than one crystal (`tau` other than -1; the ray loop's laws): a crystal
// entered is counted in the ray's crystals met, and the trace limit counts the faces of all its
// crystals. The draws of such a run add to the above:
//   0. In a layer (tau > 0), a ray given a lane first takes one number for its free path to the
//      first crystal (-ln u optical depths, along the sun's central direction; numbers below 1e-32
//      drawn again). A ray that leaves the layer there meets no crystal: it takes the light's
//      numbers (PacketSource::startAttempt), its tilt and azimuth in the sun's disk and its
//      polarisation's azimuth, hands its PacketRay back (crystals 0) and the lane takes the next ray.
//      (So does every ray, without the free path's number, when -tau is below 0.1.)
//   5. After the numbers of 3 and 4, every lane whose ray left its crystal takes, in lane order: in
//      a layer, one number for its next free path along its own direction (it leaves the layer
//      above or below, or stays); with a count of crystals, none (it goes on while it has met fewer
//      than -tau). A ray that goes on draws its next crystal's population (PacketSource::population)
//      and stays in its lane as an entry attempt of its own.
//   6. At the start of each round after the fill, every lane of an entry attempt of its own takes,
//      in lane order, the crystal's numbers (variable shapes), the orientation's and the entry
//      point's (as in 2, without the light's and the sun's: the ray enters from its own direction,
//      with its own polarisation or field); those that enter are at their entry face for 3 in the
//      same round; maxRefusedEntries refused in a row abandon the ray.
// Such a run's rays end in the order they leave the layer (or their last crystal).
//
// Unlike the convex walk, a refused attempt draws the light's direction, wavelength and polarisation
// afresh with the crystal: rays enter in proportion to the area their crystals present to each part
// of the sun's disk. The wavelength and the polarisation do not change whether a ray enters, and a
// population's share of the rays is still its weight.
#pragma once

#include <cstdint>

#include "platform/random.h"

namespace iceray::simd {

// Rays of a packet on every path (one AVX2 register, two SSE2 registers, eight scalar ones): loop
// decisions are taken per packet, so every path takes the same ones.
inline constexpr int kPacketRays = 8;
inline constexpr int kPacketPlanes = 20;     // the convex crystal's planes, padded
inline constexpr int kPacketPathFaces = 24;  // faces kept of a ray's path (a path's entries, paths/path.h)
inline constexpr int kPacketPathCrystals = 8;  // populations kept of a ray's path (paths/path.h)
inline constexpr int kPacketPopulations = 12;

// A variable of an orientation law, in radians (samplers.h's laws). fullTurn: uniform over
// [0, 2 pi) (cos and sin from the turn table).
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

// A population's crystal: its orientation law (Rz(azimuth) Rx(zenith) Rz(roll), crystal to lab),
// its shape (fixed, or drawn per attempt by the source) and the radius of its entry disk.
struct PacketPopulation {
  LaneVariable zenith, azimuth, roll;
  bool fixedShape = true;
  PacketPlanes shape;  // when fixedShape
  float radius = 0.0f;
};

// The sunlight: the central ray's direction and angles, and the tilt of a ray from it by the
// uniform number of its slot k (sin and cos of rsun sqrt(k/32768), k = 0 for 1e-13).
struct PacketSunDisk {
  float sin[32768], cos[32768];
};
struct PacketSun {
  float dir[3] = {0.0f, 0.0f, -1.0f};
  float cosTheta = 1.0f, sinTheta = 0.0f, cosPhi = 1.0f, sinPhi = 0.0f;  // the ray loop's sun angles
  const PacketSunDisk* disk = nullptr;  // none: every ray along dir
};

struct PacketScene {
  PacketSun sun;
  std::int32_t populations = 1;
  PacketPopulation pop[kPacketPopulations];
  std::int32_t maxPlanes = kPacketPlanes;  // the most planes a crystal of the scene has
  float airIndex = 1.00029194f;
  // The physical polarisation model (polarisation.h): the ray carries its field as a complex
  // vector, the Fresnel coefficients weigh its s and p amplitudes, total reflection applies its
  // phase shifts.
  bool physical = false;
  // Birefringent ice (birefringence.h; with `physical` only): the optic axis along the crystal's z,
  // n_o the ray's index, n_e = n_o + dn.
  bool birefringent = false;
  float dn = 0.0f;
  std::int32_t traceLimit = 199;             // face cuts at which a ray inside is abandoned
  std::int32_t maxRefusedEntries = 1000000;  // refused entry attempts at which it is abandoned
  bool refill = true;
  // The crystals a ray meets: -1 one, -N N in turn, tau > 0 a layer of optical thickness tau (the
  // ray loop's free paths).
  float tau = -1.0f;
};

// The light a ray starts with.
struct PacketRayStart {
  float u;        // the light's uniform number (PacketSource::settleLight makes the rest of it)
  float index;    // ice's refractive index for this ray
  float nm;       // its wavelength (spectral runs)
  std::int32_t population;
  std::int32_t colour;  // pen colour (screen runs), -1 for none
};

// The run's side of the walk: draws from the stream it is given, in the order stated above.
class PacketSource {
 public:
  // The population of a ray (0 .. populations - 1).
  virtual std::int32_t population(platform::Random& rng) = 0;
  // The light of an entry attempt of population q: its numbers drawn (the walk draws the direction
  // and the polarisation next).
  virtual void startAttempt(platform::Random& rng, std::int32_t q, PacketRayStart& out) = 0;
  // The light of an attempt that entered, from its numbers: index, nm, colour (the wavelength
  // does not change whether a ray enters, so it is worked out only for those that do).
  virtual void settleLight(PacketRayStart&) {}
  // The crystal of an attempt for a population of variable shape.
  virtual void drawShape(platform::Random& rng, std::int32_t population, PacketPlanes& out) = 0;
  // The generator's seed argument (the number is ignored once the stream is seeded).
  std::int16_t iseed = 0;

 protected:
  ~PacketSource() = default;
};

enum class PacketOutcome : std::int8_t { Left, Abandoned };

struct PacketRay {
  PacketRayStart start;
  float dir[3];  // direction of travel on leaving (lab frame)
  float pol[3];  // polarisation (unit, across dir): for the physical model its field's major axis
  float fieldRe[3], fieldIm[3];  // the field (physical model), unit
  std::int32_t ray;      // number of the ray in its block (the order of filling, from 0)
  std::int32_t cuts;     // face events, the entry's included
  std::int32_t refused;  // refused entry attempts before it entered
  PacketOutcome outcome;
  std::int8_t wave;       // birefringent ice: the wave it left as, 0 ordinary, 1 extraordinary
  std::int8_t pathFaces;  // faces kept in path (at most kPacketPathFaces)
  std::int8_t path[kPacketPathFaces];
  // Runs of more than one crystal a ray (tau other than -1): the crystals it met (0: it left the
  // layer untouched, its direction and polarisation the sun's), the face events in the last one,
  // whether it left the layer above, and its path as paths/path.h keeps it: entries (faces, and 0
  // between crystals; pathFaces of them), the populations of its first kPacketPathCrystals crystals,
  // and whether entries were dropped at the end.
  std::int32_t crystals;
  std::int32_t lastCuts;
  std::int8_t above;
  std::int8_t truncated;
  std::int8_t pathPopulation[kPacketPathCrystals];
};

}  // namespace iceray::simd
