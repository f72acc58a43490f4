// The packet walk (simd/packet_walk.h): the same bits on every dispatch path, its draw order pinned,
// its limits, and the optics seen in a halo's edge.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/elementary.h"

#include "platform/random.h"
#include "iceray/crystal/birefringence.h"
#include "iceray/crystal/convexwalk.h"
#include "iceray/crystal/polarisation.h"
#include "iceray/crystal/simd/kernels.h"
#include "crystal/null_observer.h"
#include "crystal/packet_fixture.h"

namespace iceray::simd {
namespace {

using namespace fixture;

std::vector<PacketRay> Walk(SimdPath path, const PacketScene& s, int rays, std::uint32_t state = 12345u) {
  std::vector<PacketRay> out(static_cast<std::size_t>(rays));
  platform::Random rng;
  rng.setStream(state, 2u * 777u + 1u);
  FixedSun sun(s.populations > 1 ? 0.4f : 0.0f);
  EXPECT_EQ(KernelsFor(path).walkPackets(s, sun, rng, rays, out.data()), rays);
  return out;
}

bool SameBits(const PacketRay& a, const PacketRay& b) {
  for (int i = 0; i < 3; ++i) {
    if (std::bit_cast<std::uint32_t>(a.dir[i]) != std::bit_cast<std::uint32_t>(b.dir[i])) return false;
    if (std::bit_cast<std::uint32_t>(a.pol[i]) != std::bit_cast<std::uint32_t>(b.pol[i])) return false;
    if (std::bit_cast<std::uint32_t>(a.fieldRe[i]) != std::bit_cast<std::uint32_t>(b.fieldRe[i])) return false;
    if (std::bit_cast<std::uint32_t>(a.fieldIm[i]) != std::bit_cast<std::uint32_t>(b.fieldIm[i])) return false;
  }
  for (int i = 0; i < kPacketPathFaces; ++i)
    if (a.path[i] != b.path[i]) return false;
  if (a.start.population != b.start.population) return false;
  for (int i = 0; i < kPacketPathCrystals; ++i)
    if (a.pathPopulation[i] != b.pathPopulation[i]) return false;
  if (a.crystals != b.crystals || a.lastCuts != b.lastCuts || a.above != b.above || a.truncated != b.truncated) return false;
  return a.ray == b.ray && a.cuts == b.cuts && a.refused == b.refused && a.outcome == b.outcome &&
         a.pathFaces == b.pathFaces && a.wave == b.wave;
}

TEST(PacketWalk, EveryPathGivesTheSameBits) {
  struct Case {
    const char* name;
    PacketScene scene;
  };
  std::vector<Case> cases = {{"random columns", RandomColumns()},
                             {"plates", Plates()},
                             {"fixed, uniform", FixedAndUniform()},
                             {"two populations, one of variable shape", TwoPopulations()}};
  PacketScene masked = RandomColumns();
  masked.refill = false;
  cases.push_back({"columns, masked packets", masked});
  // The physical model, and birefringent ice (one crystal for the scene, and each lane's own).
  for (PacketScene sc : {RandomColumns(), TwoPopulations()}) {
    sc.physical = true;
    cases.push_back({sc.populations == 1 ? "columns, physical" : "two populations, physical", sc});
    sc.birefringent = true;
    sc.dn = 0.0014f;
    cases.push_back({sc.populations == 1 ? "columns, birefringent" : "two populations, birefringent", sc});
  }
  // Rays that meet several crystals: two in turn, or a layer of optical thickness 0.5.
  for (PacketScene sc : {RandomColumns(), TwoPopulations()}) {
    sc.tau = -2.0f;
    cases.push_back({sc.populations == 1 ? "columns, two crystals" : "two populations, two crystals", sc});
    sc.tau = 0.5f;
    sc.physical = true;
    cases.push_back({sc.populations == 1 ? "columns, a layer, physical" : "two populations, a layer, physical", sc});
    sc.birefringent = true;
    sc.dn = 0.0014f;
    cases.push_back({sc.populations == 1 ? "columns, a layer, birefringent" : "two populations, a layer, birefringent", sc});
  }
  for (const Case& c : cases) {
    const std::vector<PacketRay> ref = Walk(SimdPath::Scalar, c.scene, 4096);
    for (SimdPath p : kSimdPaths) {
      if (!SimdPathAvailable(p) || p == SimdPath::Scalar) continue;
      const std::vector<PacketRay> got = Walk(p, c.scene, 4096);
      int differ = 0;
      for (std::size_t i = 0; i < ref.size(); ++i) differ += SameBits(ref[i], got[i]) ? 0 : 1;
      EXPECT_EQ(differ, 0) << c.name << " on " << SimdPathName(p);
    }
  }
}

TEST(PacketWalk, EachRayEndsOnceAndTheOrderIsPinned) {
  const std::vector<PacketRay> rays = Walk(SimdPath::Scalar, RandomColumns(), 4096);
  std::vector<int> seen(rays.size(), 0);
  for (const PacketRay& r : rays) {
    ASSERT_GE(r.ray, 0);
    ASSERT_LT(r.ray, 4096);
    ++seen[static_cast<std::size_t>(r.ray)];
  }
  for (int n : seen) ASSERT_EQ(n, 1);
  // The first rays to end with the stream (12345, 1555): ray number and face cuts. A change here is a
  // change of the draw order (packet.h), which changes every output of the packet walk.
  const int expected[12][2] = {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {7, 2}, {6, 3}, {8, 2}, {10, 2}, {11, 2}, {12, 2}, {13, 2}};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(rays[static_cast<std::size_t>(i)].ray, expected[i][0]) << i;
    EXPECT_EQ(rays[static_cast<std::size_t>(i)].cuts, expected[i][1]) << i;
  }
  // Birefringent ice adds the wave's number after each reflection inside (packet.h, step 4): the
  // first rays to end, their cuts and the wave they left as.
  PacketScene biref = RandomColumns();
  biref.physical = biref.birefringent = true;
  biref.dn = 0.0014f;
  const std::vector<PacketRay> waves = Walk(SimdPath::Scalar, biref, 64);
  const int expectedWaves[24][3] = {{1, 2, 0},  {2, 2, 0},  {3, 2, 0},  {4, 2, 1},  {5, 2, 1},  {7, 2, 0},
                                    {6, 3, 0},  {8, 2, 0},  {10, 2, 1}, {11, 2, 0}, {12, 2, 1}, {14, 2, 0},
                                    {13, 3, 0}, {15, 2, 0}, {16, 2, 1}, {17, 2, 0}, {9, 5, 1},  {18, 3, 1},
                                    {19, 2, 0}, {21, 2, 1}, {22, 2, 1}, {23, 2, 1}, {20, 3, 0}, {0, 9, 0}};
  for (int i = 0; i < 24; ++i) {
    const PacketRay& r = waves[static_cast<std::size_t>(i)];
    EXPECT_EQ(r.ray, expectedWaves[i][0]) << i;
    EXPECT_EQ(r.cuts, expectedWaves[i][1]) << i;
    EXPECT_EQ(r.wave, expectedWaves[i][2]) << i;
  }
}

TEST(PacketWalk, RaysOfSeveralCrystalsKeepTheLoopsLaws) {
  // Two crystals a ray: every ray that leaves met two, its path two crystals long (one 0 between
  // them), the face events of the last crystal within all of them.
  PacketScene twice = TwoPopulations();
  twice.tau = -2.0f;
  const std::vector<PacketRay> rays = Walk(SimdPath::Scalar, twice, 4096);
  std::vector<int> seen(rays.size(), 0);
  int left = 0;
  for (const PacketRay& r : rays) {
    ++seen[static_cast<std::size_t>(r.ray)];
    if (r.outcome != PacketOutcome::Left) continue;
    ++left;
    ASSERT_EQ(r.crystals, 2);
    ASSERT_GE(r.lastCuts, 1);
    ASSERT_LE(r.lastCuts + 1, r.cuts);
    int separators = 0;
    for (int i = 0; i < r.pathFaces; ++i) separators += r.path[i] == 0 ? 1 : 0;
    if (r.truncated != 0) {
      ASSERT_LE(separators, 1);
    } else {
      ASSERT_EQ(separators, 1);
    }
    ASSERT_EQ(r.pathFaces, r.truncated != 0 ? kPacketPathFaces : r.cuts + 1);
    ASSERT_TRUE(r.pathPopulation[0] == 0 || r.pathPopulation[0] == 1);
    ASSERT_TRUE(r.pathPopulation[1] == 0 || r.pathPopulation[1] == 1);
  }
  for (int n : seen) ASSERT_EQ(n, 1);
  EXPECT_GT(left, 4000);
  // A layer of optical thickness 0.5, the sun 20 degrees high: a ray leaves untouched with
  // probability exp(-0.5 / sin 20) = 0.232 (below, in the sun's direction) and otherwise meets
  // crystals until its free path takes it out; the first rays to end pin the order of the draws
  // (packet.h, steps 0, 5 and 6): ray number, crystals met, face events, above.
  PacketScene layer = RandomColumns();
  layer.tau = 0.5f;
  const std::vector<PacketRay> walked = Walk(SimdPath::Scalar, layer, 20000);
  int untouched = 0, above = 0, more = 0;
  for (const PacketRay& r : walked) {
    if (r.outcome != PacketOutcome::Left) continue;
    if (r.crystals == 0) {
      ++untouched;
      ASSERT_EQ(r.above, 0);
      ASSERT_EQ(r.cuts, 0);
      ASSERT_NEAR(r.dir[2], kSun[2], 0.01f);
    }
    above += r.above;
    more += r.crystals > 1 ? 1 : 0;
  }
  const double share = untouched / 20000.0;
  EXPECT_NEAR(share, std::exp(-0.5 / std::sin(20.0 * 3.14159265358979 / 180.0)), 4 * std::sqrt(0.232 * 0.768 / 20000));
  EXPECT_GT(above, 1000);
  EXPECT_GT(more, 1000);
  std::printf("layer: %d untouched, %d left above, %d met more than one crystal, of 20000\n", untouched, above, more);
  const int expected[24][4] = {{0, 0, 0, 0},  {3, 1, 2, 0},  {4, 1, 2, 0},  {6, 1, 2, 0},  {7, 1, 2, 0},  {9, 0, 0, 0},
                               {10, 0, 0, 0}, {1, 1, 3, 0},  {2, 1, 3, 0},  {14, 1, 1, 0}, {15, 0, 0, 0}, {18, 0, 0, 0},
                               {12, 1, 2, 0}, {8, 2, 4, 0},  {17, 1, 2, 0}, {5, 2, 5, 1},  {11, 1, 4, 0}, {24, 0, 0, 0},
                               {21, 1, 3, 1}, {23, 1, 3, 1}, {19, 1, 5, 1}, {28, 0, 0, 0}, {26, 1, 2, 0}, {30, 0, 0, 0}};
  for (int i = 0; i < 24; ++i) {
    const PacketRay& r = walked[static_cast<std::size_t>(i)];
    EXPECT_EQ(r.ray, expected[i][0]) << i;
    EXPECT_EQ(r.crystals, expected[i][1]) << i;
    EXPECT_EQ(r.cuts, expected[i][2]) << i;
    EXPECT_EQ(r.above, expected[i][3]) << i;
  }
}

TEST(PacketWalk, RefusedEntriesAndTheTraceLimitAbandonRays) {
  PacketScene s = RandomColumns();
  s.pop[0].radius = 4.0f;  // a wide disk: most attempts miss
  s.maxRefusedEntries = 1;
  s.traceLimit = 2;
  int refused = 0, limited = 0, left = 0;
  for (const PacketRay& r : Walk(SimdPath::Scalar, s, 4096)) {
    if (r.outcome == PacketOutcome::Left) {
      ++left;
      EXPECT_LE(r.cuts, 2);
      EXPECT_EQ(r.refused, 0);
    } else if (r.refused == 1) {
      ++refused;
      EXPECT_EQ(r.cuts, 0);
    } else {
      ++limited;
      EXPECT_EQ(r.cuts, 2);
    }
  }
  EXPECT_GT(refused, 2048);  // the crystal covers far less than half the disk
  EXPECT_GT(limited, 50);
  EXPECT_GT(left, 50);
}

// Deviation (degrees) of a ray that left, from the sunlight's direction.
float Deviation(const PacketRay& r) {
  const float c = kSun[0] * r.dir[0] + kSun[1] * r.dir[1] + kSun[2] * r.dir[2];
  return std::acos(std::fmin(1.0f, std::fmax(-1.0f, c))) / kDeg;
}

TEST(PacketWalk, TheTwentyTwoDegreeHaloHasItsInnerEdgeAtMinimumDeviation) {
  // Through two prism faces at 60 degrees, minimum deviation 2 asin(n sin 30) - 60: 21.84 degrees
  // for n = 1.31. None below it; a pile-up within a degree above it.
  const PacketScene s = RandomColumns();
  const float minimum = 2.0f * std::asin(1.31f / s.airIndex * 0.5f) / kDeg - 60.0f;
  int wedge = 0, below = 0, nearEdge = 0;
  for (const PacketRay& r : Walk(SimdPath::Scalar, s, 40000)) {
    if (r.outcome != PacketOutcome::Left || r.cuts != 2 || r.path[0] < 3 || r.path[1] < 3) continue;
    const int apart = (r.path[1] - r.path[0] + 6) % 6;
    if (apart != 2 && apart != 4) continue;
    ++wedge;
    const float d = Deviation(r);
    below += d < minimum - 0.01f ? 1 : 0;
    nearEdge += d < minimum + 1.0f ? 1 : 0;
  }
  EXPECT_GT(wedge, 2000);
  EXPECT_EQ(below, 0);
  EXPECT_GT(nearEdge, wedge / 10);
}

TEST(PacketWalk, ExternalReflectionsKeepTheFresnelShare) {
  // Rays reflected off the outside at once (one cut): for random orientations the share is the
  // mean reflectance of unpolarised light over the hemisphere of incidence, the integral of
  // (rs^2 + rp^2)/2 * 2 cos i d(cos i): 6.27 % for n = 1.31/1.00029. 40000 rays: within 0.4 % (three
  // standard deviations).
  int once = 0, all = 0;
  for (const PacketRay& r : Walk(SimdPath::Scalar, RandomColumns(), 40000)) {
    if (r.outcome != PacketOutcome::Left) continue;
    ++all;
    once += r.cuts == 1 ? 1 : 0;
  }
  EXPECT_NEAR(static_cast<double>(once) / all, 0.0627, 0.004);
}

// The run's side for a population of drawn crystals: each attempt's crystal from the sampler, built
// by BuildPolyhedron, as the engine's source does.
class DrawnCrystals final : public PacketSource {
 public:
  explicit DrawnCrystals(const ConvexCrystal& c) : c_(c) {}
  std::int32_t population(platform::Random&) override { return 0; }
  void startAttempt(platform::Random&, std::int32_t, PacketRayStart& out) override {
    out.index = 1.31f;
    out.nm = 0.0f;
    out.colour = -1;
  }
  void drawShape(platform::Random& rng, std::int32_t, PacketPlanes& out) override {
    float u[24];
    for (int i = 0; i < c_.crystal.uniforms; ++i) u[i] = rng.uniform(iseed);
    CrystalValues v;
    SampleCrystal(c_.crystal, u, v);
    Polyhedron poly;
    BuildPolyhedron(v, poly);
    for (int k = 0; k < kMaxPlanes; ++k)
      out.nx[k] = poly.nx[k], out.ny[k] = poly.ny[k], out.nz[k] = poly.nz[k], out.d[k] = poly.d[k], out.face[k] = poly.face[k];
    out.planes = poly.planes;
    out.radius = poly.radius;
  }

 private:
  const ConvexCrystal& c_;
};

TEST(PacketWalk, ADrawnCrystalLargerThanThePopulationsDiskTakesItsOwnAsInTheConvexWalk) {
  // Random columns of a gauss ratio (mean 1, sd 0.45): the entry disk is four times the mean
  // crystal's radius, and the needles beyond it (some 3 % of the crystals, ratio under 0.18) take
  // disks of their own. Their basal faces lie outside the population's disk, so the share of rays
  // that enter by a basal face tells whether they do: both walks within four standard deviations,
  // 200000 rays each.
  constexpr int kRays = 200000;
  CrystalShape shape;
  shape.ratio = Variable::gauss(1.0f, 0.45f);
  const ConvexCrystal c = MakeConvexCrystal(shape, PresetLaw(OrientationPreset::Random, 0.0f));
  IcerayState s;
  s.consts.pi = 4.0f * platform::fatan(1.0f);
  s.consts.rindex = 1.31f;
  ConvexScratch w;
  platform::Random rng;
  rng.setStream(5u, 2531011u);
  icetest::NullObserver obs;
  double scalarBasal = 0;
  for (int i = 0; i < kRays; ++i) {
    for (int j = 0; j < 3; ++j) s.rayst.av3[j] = kSun[j];
    s.polar.evec[0] = 1.0f, s.polar.evec[1] = 0.0f, s.polar.evec[2] = 0.0f;
    s.tracest.itrace = 0;
    if (TraceConvex(s, rng, c, w, obs) == WalkOutcome::Left && w.path.face[0] <= 2) scalarBasal += 1;
  }
  PacketScene sc = RandomColumns();
  PacketPopulation& p = sc.pop[0];
  p.fixedShape = false;
  p.radius = c.radius;
  sc.maxPlanes = kPacketPlanes;
  std::vector<PacketRay> out(static_cast<std::size_t>(kRays));
  platform::Random prng;
  prng.setStream(12345u, 2u * 777u + 1u);
  DrawnCrystals source(c);
  ASSERT_EQ(KernelsFor(BestSimdPath()).walkPackets(sc, source, prng, kRays, out.data()), kRays);
  double packetBasal = 0;
  for (const PacketRay& r : out)
    if (r.outcome == PacketOutcome::Left && r.path[0] <= 2) packetBasal += 1;
  const double share = scalarBasal / kRays;
  EXPECT_NEAR(packetBasal / kRays, share, 4.0 * std::sqrt(2.0 * share * (1.0 - share) / kRays));
  std::printf("basal entries: %.4f (convex walk) %.4f (packet walk)\n", share, packetBasal / kRays);
}

}  // namespace
}  // namespace iceray::simd

namespace iceray::simd {
namespace {

using icetest::NullObserver;

// Linear (Q/I) and circular (V/I) polarisation of a field in the frame of the horizontal across d.
void FieldStokes(const float d[3], const float re[3], const float im[3], double& q, double& v) {
  const double n = std::hypot(d[0], d[1]);
  const double u[3] = {-d[1] / n, d[0] / n, 0.0};
  const double w[3] = {d[1] * u[2] - d[2] * u[1], d[2] * u[0] - d[0] * u[2], d[0] * u[1] - d[1] * u[0]};
  const double ar = re[0] * u[0] + re[1] * u[1] + re[2] * u[2], ai = im[0] * u[0] + im[1] * u[1] + im[2] * u[2];
  const double br = re[0] * w[0] + re[1] * w[1] + re[2] * w[2], bi = im[0] * w[0] + im[1] * w[1] + im[2] * w[2];
  const double i = ar * ar + ai * ai + br * br + bi * bi;
  q = (ar * ar + ai * ai - br * br - bi * bi) / i;
  v = 2.0 * (ar * bi - ai * br) / i;
}

// Rays by what they did: reflected off the outside (one cut), through two faces, and trapped for
// four cuts or more; their share, mean Q/I and mean |V|/I.
struct Census {
  double n[3] = {}, q[3] = {}, v[3] = {};
  void add(const float d[3], const float re[3], const float im[3], int cuts) {
    const int k = cuts == 1 ? 0 : (cuts == 2 ? 1 : (cuts >= 4 ? 2 : -1));
    if (k < 0) return;
    double qq, vv;
    FieldStokes(d, re, im, qq, vv);
    n[k] += 1, q[k] += qq, v[k] += std::fabs(vv);
  }
};

// The convex walk's census of randomly oriented columns in the physical model, each ray starting
// with the field of a random linear state and walking `crystals` crystals in turn (the kind of
// passage by the last crystal's face events); and the packet walk's, for the same comparison.
Census ConvexWalkCensus(int rays, int crystals, std::uint64_t seed) {
  const float sun[3] = {kSun[0], kSun[1], kSun[2]};
  CrystalShape shape;
  shape.ratio = Variable::fixed(0.5f);
  const ConvexCrystal c = MakeConvexCrystal(shape, PresetLaw(OrientationPreset::Random, 0.0f));
  IcerayState s;
  s.consts.pi = 4.0f * platform::fatan(1.0f);
  s.consts.rindex = 1.31f;
  s.polphys.physical = 1;
  ConvexScratch w;
  platform::Random rng;
  rng.setStream(seed, 2531011u);
  NullObserver obs;
  Census census;
  for (int i = 0; i < rays; ++i) {
    const float phi = 6.2831853f * rng.uniform(0);
    for (int j = 0; j < 3; ++j) s.rayst.av3[j] = sun[j];
    s.polar.evec[0] = std::cos(phi), s.polar.evec[1] = std::sin(phi) * sun[2], s.polar.evec[2] = -std::sin(phi) * sun[1];
    StartPhysicalRay(s);
    s.tracest.itrace = 0;
    bool left = true;
    for (int k = 0; k < crystals && left; ++k) left = TraceConvex(s, rng, c, w, obs) == WalkOutcome::Left;
    if (left) census.add(s.rayst.av3, s.polphys.fre, s.polphys.fim, crystals == 1 ? s.tracest.itrace : s.tracest.igen);
  }
  return census;
}

Census PacketWalkCensus(int rays, float tau) {
  PacketScene sc = RandomColumns();
  sc.physical = true;
  sc.tau = tau;
  Census census;
  for (const PacketRay& r : Walk(BestSimdPath(), sc, rays))
    if (r.outcome == PacketOutcome::Left) census.add(r.dir, r.fieldRe, r.fieldIm, tau == -1.0f ? r.cuts : r.lastCuts);
  return census;
}

// Shares, mean Q/I and mean |V|/I by kind of passage, within four standard deviations of the means.
void ExpectSameCensus(const Census& packets, const Census& scalar, int rays) {
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(packets.n[k] / rays, scalar.n[k] / rays, 4.0 * std::sqrt(scalar.n[k]) / rays * 1.5);
    EXPECT_NEAR(packets.q[k] / packets.n[k], scalar.q[k] / scalar.n[k], 4.0 * 0.7 / std::sqrt(scalar.n[k]));
    EXPECT_NEAR(packets.v[k] / packets.n[k], scalar.v[k] / scalar.n[k], 4.0 * 0.35 / std::sqrt(scalar.n[k]));
  }
}

TEST(PacketWalk, ThePhysicalModelMatchesTheConvexWalk) {
  // Randomly oriented columns, the field of a random linear state: the share of each kind of ray,
  // its mean linear polarisation and (after total reflections' phase shifts) its circular one, from
  // the convex walk's PhysicalEventAt and from the packet walk, 400000 rays each. Tolerances: four
  // standard deviations of the means (|V| of the trapped rays 0.30, Q of the reflections -0.12).
  constexpr int kRays = 400000;
  const Census scalar = ConvexWalkCensus(kRays, 1, 1u);
  ExpectSameCensus(PacketWalkCensus(kRays, -1.0f), scalar, kRays);
  EXPECT_GT(scalar.v[2] / scalar.n[2], 0.2);  // the trapped rays are circularly polarised
}

TEST(PacketWalk, ThePhysicalModelThroughTwoCrystalsMatchesTheConvexWalk) {
  // Two crystals a ray: the second entered from the ray's own direction with its own (by then often
  // elliptical) field. By the second crystal's kind of passage, the share, mean Q/I and mean |V|/I
  // from the convex walk run twice per ray and from the packet walk, 200000 rays each, within four
  // standard deviations of the means.
  constexpr int kRays = 200000;
  const Census scalar = ConvexWalkCensus(kRays, 2, 3u);
  const Census packets = PacketWalkCensus(kRays, -2.0f);
  ExpectSameCensus(packets, scalar, kRays);
  std::printf("two crystals, physical: |V|/I of the rays through two faces of the second %.4f (convex walk) %.4f "
              "(packet walk), Q/I %.4f %.4f\n",
              scalar.v[1] / scalar.n[1], packets.v[1] / packets.n[1], scalar.q[1] / scalar.n[1],
              packets.q[1] / packets.n[1]);
  EXPECT_GT(scalar.v[1] / scalar.n[1], 0.05);  // light that met a crystal before comes in elliptical
}

// The 22 degree halo of birefringent ice, by wave: the rays through two prism faces 60 degrees
// apart, their least deviation (degrees), and the radial polarisation Q/I (the field along the
// plane of the sun and the ray against across it) of those within half a degree of the ordinary edge.
struct WedgeByWave {
  double lowest[2] = {180.0, 180.0};
  double n[2] = {};                     // wedge rays by wave
  double through[2] = {}, trapped[2] = {};  // rays of two cuts, of three or more (reflected inside)
  double edge = 0, q = 0, qq = 0;
  double edgeBound = 0;  // the ordinary wave's minimum deviation (degrees)
  void add(const float d[3], const float re[3], const float im[3], int wave, int cuts, const std::int8_t* path) {
    if (cuts == 2) through[wave] += 1;
    if (cuts >= 3) trapped[wave] += 1;
    if (cuts != 2 || path[0] < 3 || path[1] < 3) return;
    const int apart = (path[1] - path[0] + 6) % 6;
    if (apart != 2 && apart != 4) return;
    const double c = kSun[0] * d[0] + kSun[1] * d[1] + kSun[2] * d[2];
    const double dev = std::acos(std::fmin(1.0, std::fmax(-1.0, c))) / kDeg;
    n[wave] += 1;
    lowest[wave] = std::fmin(lowest[wave], dev);
    if (dev > edgeBound + 0.5) return;
    // Radial: the sunlight's direction across d; tangential: d x radial.
    double r[3] = {kSun[0] - c * d[0], kSun[1] - c * d[1], kSun[2] - c * d[2]};
    const double rn = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    for (double& x : r) x /= rn;
    const double t[3] = {d[1] * r[2] - d[2] * r[1], d[2] * r[0] - d[0] * r[2], d[0] * r[1] - d[1] * r[0]};
    const double ar = re[0] * r[0] + re[1] * r[1] + re[2] * r[2], ai = im[0] * r[0] + im[1] * r[1] + im[2] * r[2];
    const double br = re[0] * t[0] + re[1] * t[1] + re[2] * t[2], bi = im[0] * t[0] + im[1] * t[1] + im[2] * t[2];
    const double qi = (ar * ar + ai * ai - br * br - bi * bi) / (ar * ar + ai * ai + br * br + bi * bi);
    edge += 1, q += qi, qq += qi * qi;
  }
};

TEST(PacketWalk, BirefringenceMatchesTheConvexWalk) {
  // Randomly oriented columns of birefringent ice (n_o = 1.31, n_e = n_o + 0.0014), the physical
  // model, 600000 rays in each walk. The 22 degree halo's inner edge splits: the ordinary wave's
  // rays deviate by at least MinimumDeviation(60, n_o), the extraordinary wave's by at least
  // MinimumDeviation(60, n_e), 0.106 degrees more, and both walks reach within 0.01 degrees of each
  // edge. The share of extraordinary rays among the rays that left, and Q/I at the inner edge, agree
  // within four standard deviations of their difference.
  constexpr int kRays = 600000;
  const float sun[3] = {kSun[0], kSun[1], kSun[2]};
  IcerayState s;
  s.consts.pi = 4.0f * platform::fatan(1.0f);
  s.consts.rindex = 1.31f;
  s.polphys.physical = 1;
  s.polphys.birefringent = 1;
  const float dn = s.polphys.dn;
  const double apex = 60.0 * kDeg;
  const double edgeO = MinimumDeviation(apex, 1.31f, PacketScene{}.airIndex) / kDeg;
  const double edgeE = MinimumDeviation(apex, 1.31f + dn, PacketScene{}.airIndex) / kDeg;
  CrystalShape shape;
  shape.ratio = Variable::fixed(0.5f);
  const ConvexCrystal c = MakeConvexCrystal(shape, PresetLaw(OrientationPreset::Random, 0.0f));
  ConvexScratch w;
  platform::Random rng;
  rng.setStream(5u, 2531011u);
  NullObserver obs;
  WedgeByWave scalar, packets;
  scalar.edgeBound = packets.edgeBound = edgeO;
  for (int i = 0; i < kRays; ++i) {
    const float phi = 6.2831853f * rng.uniform(0);
    for (int j = 0; j < 3; ++j) s.rayst.av3[j] = sun[j];
    s.polar.evec[0] = std::cos(phi), s.polar.evec[1] = std::sin(phi) * sun[2], s.polar.evec[2] = -std::sin(phi) * sun[1];
    StartPhysicalRay(s);
    s.tracest.itrace = 0;
    if (TraceConvex(s, rng, c, w, obs) == WalkOutcome::Left && w.path.count >= 1)
      scalar.add(s.rayst.av3, s.polphys.fre, s.polphys.fim, s.polphys.wave, w.path.count, w.path.face);
  }
  PacketScene sc = RandomColumns();
  sc.physical = true;
  sc.birefringent = true;
  sc.dn = dn;
  for (const PacketRay& r : Walk(BestSimdPath(), sc, kRays))
    if (r.outcome == PacketOutcome::Left) packets.add(r.dir, r.fieldRe, r.fieldIm, r.wave, r.cuts, r.path);
  EXPECT_NEAR(edgeE - edgeO, 0.106, 0.003);
  for (const WedgeByWave* k : {&scalar, &packets}) {
    SCOPED_TRACE(k == &scalar ? "convex walk" : "packet walk");
    EXPECT_GT(k->n[0], 10000);
    EXPECT_GT(k->n[1], 10000);
    EXPECT_GE(k->lowest[0], edgeO - 0.002);
    EXPECT_LE(k->lowest[0], edgeO + 0.01);
    EXPECT_GE(k->lowest[1], edgeE - 0.002);
    EXPECT_LE(k->lowest[1], edgeE + 0.01);
  }
  // The extraordinary share of the rays through two faces (chosen at entry) and of those reflected
  // inside (chosen again at each reflection).
  const auto share = [](const double* by) { return by[1] / (by[0] + by[1]); };
  const auto expectShare = [&share](const double* a, const double* b) {
    const double pa = share(a);
    EXPECT_NEAR(share(b), pa, 4.0 * std::sqrt(pa * (1.0 - pa) * (1.0 / (a[0] + a[1]) + 1.0 / (b[0] + b[1]))));
  };
  expectShare(scalar.through, packets.through);
  expectShare(scalar.trapped, packets.trapped);
  const auto meanQ = [](const WedgeByWave& k) { return k.q / k.edge; };
  const auto varQ = [&](const WedgeByWave& k) { return (k.qq / k.edge - meanQ(k) * meanQ(k)) / k.edge; };
  EXPECT_GT(scalar.edge, 2000);
  EXPECT_NEAR(meanQ(packets), meanQ(scalar), 4.0 * std::sqrt(varQ(scalar) + varQ(packets)));
  std::printf("birefringent columns: extraordinary share %.4f %.4f (convex walk) %.4f %.4f (packet walk); Q/I at "
              "the edge %.4f %.4f (%g, %g rays); lowest deviations o %.4f %.4f, e %.4f %.4f (edges %.4f %.4f)\n",
              share(scalar.through), share(scalar.trapped), share(packets.through), share(packets.trapped), meanQ(scalar), meanQ(packets), scalar.edge, packets.edge, scalar.lowest[0],
              packets.lowest[0], scalar.lowest[1], packets.lowest[1], edgeO, edgeE);
}

}  // namespace
}  // namespace iceray::simd

namespace iceray::simd {
namespace {

// The kind of a ray's path through a hexagonal prism by its first two faces: 0 reflected off the
// outside, 1 basal to basal, 2 prism to prism 60 degrees apart (the 22 degree halo's wedge), 3 prism
// to the opposite prism face, 4 prism to an adjacent one, 5 basal to prism or back (the 46 degree
// halo's wedge), 6 longer paths.
int PathKind(int cuts, const std::int8_t* path) {
  if (cuts == 1) return 0;
  if (cuts > 2) return 6;
  const bool b0 = path[0] <= 2, b1 = path[1] <= 2;
  if (b0 && b1) return 1;
  if (b0 != b1) return 5;
  const int apart = (path[1] - path[0] + 6) % 6;
  return apart == 2 || apart == 4 ? 2 : (apart == 3 ? 3 : 4);
}

TEST(PacketWalk, TheCensusOfPathsIsTheConvexWalks) {
  // Random columns and tilted plates: the shares of the path kinds from the convex walk's face
  // paths and from the packet walk's, 300000 rays each, within four standard deviations.
  constexpr int kRays = 300000;
  const float sun[3] = {kSun[0], kSun[1], kSun[2]};
  struct Case {
    const char* name;
    float ratio;
    OrientationLaw law;
  };
  const Case cases[] = {{"columns", 0.5f, PresetLaw(OrientationPreset::Random, 0.0f)},
                        {"plates", 4.0f, PresetLaw(OrientationPreset::Plate, 3.0f)}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CrystalShape shape;
    shape.ratio = Variable::fixed(k.ratio);
    const ConvexCrystal c = MakeConvexCrystal(shape, k.law);
    IcerayState s;
    s.consts.pi = 4.0f * platform::fatan(1.0f);
    s.consts.rindex = 1.31f;
    ConvexScratch w;
    platform::Random rng;
    rng.setStream(3u, 2531011u);
    NullObserver obs;
    double scalar[7] = {}, packets[7] = {};
    for (int i = 0; i < kRays; ++i) {
      const float phi = 6.2831853f * rng.uniform(0);
      for (int j = 0; j < 3; ++j) s.rayst.av3[j] = sun[j];
      s.polar.evec[0] = std::cos(phi), s.polar.evec[1] = std::sin(phi) * sun[2], s.polar.evec[2] = -std::sin(phi) * sun[1];
      s.tracest.itrace = 0;
      if (TraceConvex(s, rng, c, w, obs) == WalkOutcome::Left) scalar[PathKind(w.path.count, w.path.face)] += 1;
    }
    PacketScene sc = RandomColumns();
    const ConvexCrystal& cc = c;
    PacketPopulation& p = sc.pop[0];
    p.zenith = {static_cast<LaneLaw>(cc.orientation.zenith.law), cc.orientation.zenith.a, cc.orientation.zenith.b,
                cc.orientation.zenith.fullTurn};
    p.azimuth = {static_cast<LaneLaw>(cc.orientation.azimuth.law), cc.orientation.azimuth.a, cc.orientation.azimuth.b,
                 cc.orientation.azimuth.fullTurn};
    p.roll = {static_cast<LaneLaw>(cc.orientation.roll.law), cc.orientation.roll.a, cc.orientation.roll.b,
              cc.orientation.roll.fullTurn};
    const Polyhedron& poly = c.fixedShape;  // the convex walk's own planes
    for (int i = 0; i < kMaxPlanes; ++i)
      p.shape.nx[i] = poly.nx[i], p.shape.ny[i] = poly.ny[i], p.shape.nz[i] = poly.nz[i], p.shape.d[i] = poly.d[i],
      p.shape.face[i] = poly.face[i];
    p.shape.planes = poly.planes;
    p.shape.radius = poly.radius;
    p.radius = c.radius;
    sc.maxPlanes = poly.planes;
    for (const PacketRay& r : Walk(BestSimdPath(), sc, kRays))
      if (r.outcome == PacketOutcome::Left) packets[PathKind(r.cuts, r.path)] += 1;
    for (int i = 0; i < 7; ++i) {
      const double share = scalar[i] / kRays;
      EXPECT_NEAR(packets[i] / kRays, share, 4.0 * std::sqrt(2.0 * share * (1.0 - share) / kRays) + 1e-5) << "kind " << i;
    }
  }
}

}  // namespace
}  // namespace iceray::simd
