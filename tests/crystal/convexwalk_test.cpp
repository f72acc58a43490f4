// The convex crystals of scenes: the planes of the polyhedron, the entry in proportion to the area
// the crystal presents to the sun, the minimum deviations of every wedge a ray crosses, and the
// walk beside the parameter file's walk on the same prism.
#include "iceray/crystal/convexwalk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "crystal/crystal_fixture.h"
#include "iceray/crystal/birefringence.h"
#include "iceray/crystal/optics.h"
#include "iceray/crystal/polarisation.h"

namespace {

using crystaltest::dot;
using crystaltest::makeState;
using crystaltest::norm;
using crystaltest::set3;
using iceray::CrystalKind;
using iceray::CrystalShape;
using iceray::IcerayState;
using iceray::OrientationPreset;
using iceray::Variable;
using iceray::WalkOutcome;

constexpr double kDeg = std::numbers::pi / 180.0;
constexpr double kSqrt3 = 1.7320508075688772;

class Silent final : public iceray::WalkObserver {
 public:
  void entryFace(std::int16_t) override {}
  void faceReached(std::int16_t) override {}
  void firstCut() override {}
  void noIntersection() override { ++noIntersections; }
  int noIntersections = 0;
};

CrystalShape prism(float ratio) {
  CrystalShape c;
  c.ratio = Variable::fixed(ratio);
  return c;
}

CrystalShape pyramid(float ratio, float top, float bottom) {
  CrystalShape c = prism(ratio);
  c.kind = CrystalKind::Pyramid;
  c.caps[0] = Variable::fixed(top);
  c.caps[1] = Variable::fixed(bottom);
  return c;
}

struct Traced {
  WalkOutcome outcome;
  double deviation;  // degrees between the ray in and out
  std::vector<int> path;
  std::array<float, 3> out;
};

// Rays from the sun at elevation `elev` into crystals of one population.
std::vector<Traced> trace(const iceray::ConvexCrystal& c, double elev, int n, float index = 1.31f,
                          bool physical = false, bool birefringent = false) {
  platform::Random rng;
  IcerayState s = makeState(1, 1.0f);
  s.consts.rindex = index;
  s.polphys.physical = physical ? 1 : 0;
  s.polphys.birefringent = birefringent ? 1 : 0;
  iceray::ConvexScratch w;
  Silent obs;
  std::vector<Traced> out;
  for (int i = 0; i < n; ++i) {
    const float in[3] = {0.0f, static_cast<float>(std::cos(elev * kDeg)), static_cast<float>(-std::sin(elev * kDeg))};
    set3(s.rayst.av3, in[0], in[1], in[2]);
    set3(s.polar.evec, 1, 0, 0);
    if (physical) iceray::StartPhysicalRay(s);
    s.tracest.itrace = 0;
    const WalkOutcome o = iceray::TraceConvex(s, rng, c, w, obs);
    const double cd = std::clamp(dot(in, s.rayst.av3), -1.0, 1.0);
    Traced t{o, std::acos(cd) / kDeg, {}, {s.rayst.av3[0], s.rayst.av3[1], s.rayst.av3[2]}};
    t.path.assign(w.path.face, w.path.face + w.path.count);
    out.push_back(t);
  }
  return out;
}

int planeOf(const iceray::Polyhedron& p, int face) {
  for (int k = 0; k < p.planes; ++k)
    if (p.face[k] == face) return k;
  return -1;
}

TEST(Polyhedron, PlanesAndFaceNumbers) {
  const iceray::ConvexCrystal plain = iceray::MakeConvexCrystal(prism(0.5f), {});
  const iceray::Polyhedron& p = plain.fixedShape;
  EXPECT_EQ(p.planes, 8);
  EXPECT_NEAR(p.radius, std::sqrt(1.0 + 4.0) * 1.0001, 1e-5);  // corner radius 1, half length 2
  EXPECT_EQ(p.nz[planeOf(p, 1)], 1.0f);
  EXPECT_EQ(p.nz[planeOf(p, 2)], -1.0f);
  for (int i = 0; i < 6; ++i) {  // counter-clockwise from -60 degrees, seen from above face 1
    const int k = planeOf(p, 3 + i);
    EXPECT_NEAR(std::atan2(p.ny[k], p.nx[k]) / kDeg, -60.0 + 60.0 * i - (i >= 4 ? 360.0 : 0.0), 1e-4);
    EXPECT_NEAR(p.d[k], kSqrt3 / 2, 1e-6);
  }
  const iceray::ConvexCrystal capped = iceray::MakeConvexCrystal(pyramid(1.0f, 0.5f, 0.3f), {});
  const iceray::Polyhedron& q = capped.fixedShape;
  EXPECT_EQ(q.planes, 20);
  for (int i = 0; i < 6; ++i) {
    for (int face : {13 + i, 23 + i}) {
      const int k = planeOf(q, face);
      ASSERT_GE(k, 0);
      // {1 0 1}: 28.0 degrees to the c-axis, so the normal is 62.0 degrees from it, above face 3 + i.
      EXPECT_NEAR(std::acos(std::abs(q.nz[k])) / kDeg, 62.0, 0.05);
      EXPECT_EQ(q.nz[k] > 0, face < 20);
      const int side = planeOf(q, 3 + i);
      EXPECT_NEAR(std::atan2(q.ny[k], q.nx[k]), std::atan2(q.ny[side], q.nx[side]), 1e-5);
    }
  }
  // The basal faces at the caps' heights: 1 + share x (sqrt(3)/2) / tan 28.0.
  const double full = kSqrt3 / 2 / std::tan(std::atan(kSqrt3 / 2 / 1.629));
  EXPECT_NEAR(q.d[planeOf(q, 1)], 1.0 + 0.5 * full, 1e-4);
  EXPECT_NEAR(q.d[planeOf(q, 2)], 1.0 + 0.3 * full, 1e-4);
}

// The corners of a polyhedron (every three planes' meeting point inside all of them), in double.
std::vector<std::array<double, 3>> cornersOf(const iceray::Polyhedron& p) {
  std::vector<std::array<double, 3>> out;
  const int n = p.planes;
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b)
      for (int c = b + 1; c < n; ++c) {
        const double m[3][3] = {{p.nx[a], p.ny[a], p.nz[a]}, {p.nx[b], p.ny[b], p.nz[b]}, {p.nx[c], p.ny[c], p.nz[c]}};
        const double r[3] = {p.d[a], p.d[b], p.d[c]};
        const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        if (std::abs(det) < 1e-9) continue;
        std::array<double, 3> x{};
        for (int i = 0; i < 3; ++i) {  // Cramer's rule
          double mi[3][3];
          for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) mi[row][col] = col == i ? r[row] : m[row][col];
          x[static_cast<std::size_t>(i)] = (mi[0][0] * (mi[1][1] * mi[2][2] - mi[1][2] * mi[2][1]) -
                                            mi[0][1] * (mi[1][0] * mi[2][2] - mi[1][2] * mi[2][0]) +
                                            mi[0][2] * (mi[1][0] * mi[2][1] - mi[1][1] * mi[2][0])) /
                                           det;
        }
        bool inside = true;
        for (int k = 0; k < n && inside; ++k) inside = p.nx[k] * x[0] + p.ny[k] * x[1] + p.nz[k] * x[2] <= p.d[k] + 1e-5;
        if (inside) out.push_back(x);
      }
  return out;
}

// Crystals drawn per attempt are built with remembered hexagons and skip a cap's hexagon that cannot
// set the radius: a crystal comes out the same bits whatever was built before it (here on a fresh
// thread against after all the others, in shuffled order), and its radius holds every corner.
TEST(Polyhedron, TheSameCrystalWhateverWasBuiltBeforeAndItsRadiusHoldsEveryCorner) {
  using iceray::CrystalValues;
  auto pyramidOf = [](float ratio, float top, float bottom, float angleDeg, std::array<float, 6> faces) {
    CrystalValues v;
    v.kind = CrystalKind::Pyramid;
    v.ratio = ratio;
    for (int i = 0; i < 6; ++i) v.faces[i] = faces[static_cast<std::size_t>(i)];
    v.faceAngle = angleDeg * static_cast<float>(kDeg);
    v.caps[0] = top, v.caps[1] = bottom;
    return v;
  };
  const std::array<float, 6> regular{1, 1, 1, 1, 1, 1}, irregular{1.0f, 0.4f, 1.0f, 0.6f, 1.3f, 0.8f};
  const std::array<float, 6> lastFace{1.0f, 0.4f, 1.0f, 0.6f, 1.3f, 1.1f}, firstFace{0.7f, 1, 1, 1, 1, 1};
  std::vector<CrystalValues> cases = {
      pyramidOf(0.8f, 0.35f, 1.0f, 28.0f, regular),    // a drawn cap under a full one
      pyramidOf(0.8f, 1.0f, 0.35f, 28.0f, regular),    // the other way round
      pyramidOf(0.8f, 0.5f, 0.5f, 28.0f, regular),     // equal caps
      pyramidOf(5.0f, 0.02f, 0.9f, 28.0f, regular),    // a plate, a low cap
      pyramidOf(0.2f, 0.7f, 0.0f, 60.0f, regular),     // a needle, one cap
      pyramidOf(1.0f, 0.9f, 0.6f, 28.0f, irregular),   // caps whose hexagons lose faces
      pyramidOf(1.0f, 0.001f, 0.002f, 1.0f, irregular),  // near-flat, low caps
      pyramidOf(0.5f, 1.0f, 1.0f, 89.0f, irregular),   // flat caps, full
      pyramidOf(1.0f, 0.9f, 0.6f, 28.0f, lastFace),    // one face apart from an earlier crystal
      pyramidOf(0.8f, 0.35f, 1.0f, 28.0f, firstFace),
      pyramidOf(0.8f, 0.36f, 1.0f, 28.0f, regular),    // a cap apart
      pyramidOf(0.8f, 0.35f, 1.0f, 28.5f, regular),    // the angle apart
  };
  CrystalValues prism;
  prism.ratio = 3.0f;
  for (int i = 0; i < 6; ++i) prism.faces[i] = irregular[static_cast<std::size_t>(i)];
  cases.push_back(prism);
  std::vector<iceray::Polyhedron> fresh(cases.size());
  std::thread([&] {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      std::thread([&, i] { iceray::BuildPolyhedron(cases[i], fresh[i]); }).join();
    }
  }).join();
  std::mt19937 g(7);
  std::vector<std::size_t> order;
  for (int round = 0; round < 20; ++round)
    for (std::size_t i = 0; i < cases.size(); ++i) order.push_back(i);
  std::shuffle(order.begin(), order.end(), g);
  for (std::size_t i : order) {
    iceray::Polyhedron p;
    iceray::BuildPolyhedron(cases[i], p);
    const iceray::Polyhedron& q = fresh[i];
    const bool same = std::memcmp(p.nx, q.nx, sizeof p.nx) == 0 && std::memcmp(p.ny, q.ny, sizeof p.ny) == 0 &&
                      std::memcmp(p.nz, q.nz, sizeof p.nz) == 0 && std::memcmp(p.d, q.d, sizeof p.d) == 0 &&
                      std::memcmp(p.face, q.face, sizeof p.face) == 0 && p.planes == q.planes &&
                      std::memcmp(&p.radius, &q.radius, sizeof p.radius) == 0;
    ASSERT_TRUE(same) << "case " << i;
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto corners = cornersOf(fresh[i]);
    ASSERT_GE(corners.size(), 12u) << "case " << i;
    double far = 0.0;
    for (const auto& x : corners) far = std::max(far, std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]));
    EXPECT_GE(fresh[i].radius, far * 1.00005) << "case " << i;  // with most of its margin
  }
}

// The faces of the regular crystal with caps of shares c1, c2 (corner radius 1, edge 1): basal
// hexagons of edge 1 - c, prism rectangles 1 x length, cap trapezoids of edges 1 and 1 - c and
// height (cap height) / cos(28.0).
struct Areas {
  double basal[2], prism, cap[2];
  double total() const { return basal[0] + basal[1] + 6 * prism + 6 * (cap[0] + cap[1]); }
};
Areas areasOf(double ratio, double c1, double c2) {
  const double alpha = std::atan(kSqrt3 / 2 / 1.629);
  const double full = kSqrt3 / 2 / std::tan(alpha);
  Areas a{};
  const double cs[2] = {c1, c2};
  for (int i = 0; i < 2; ++i) {
    a.basal[i] = 1.5 * kSqrt3 * (1 - cs[i]) * (1 - cs[i]);
    a.cap[i] = (1 + (1 - cs[i])) / 2 * (cs[i] * full / std::cos(alpha));
  }
  a.prism = 2.0 / ratio;
  return a;
}

// In random orientation the mean area a convex body presents is a quarter of its surface, each face
// contributing a quarter of its own area (Cauchy's formula; Santalo, "Integral Geometry and
// Geometric Probability", 1976, ch. 13): rays enter each face in proportion to its area.
TEST(ConvexWalk, RaysEnterEachFaceInProportionToItsAreaInRandomOrientation) {
  struct Case {
    const char* name;
    CrystalShape shape;
    Areas areas;
  };
  const Case cases[] = {
      {"column", prism(0.5f), areasOf(0.5, 0, 0)},
      {"plate", prism(4.0f), areasOf(4.0, 0, 0)},
      {"capped", pyramid(1.0f, 0.5f, 0.3f), areasOf(1.0, 0.5, 0.3)},
  };
  constexpr int kRays = 60000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rays = trace(iceray::MakeConvexCrystal(c.shape, {}), 25.0, kRays);
    std::map<int, int> entries;
    for (const Traced& t : rays) entries[t.path.empty() ? 0 : t.path[0]] += 1;
    const double total = c.areas.total();
    auto share = [&](int lo, int hi) {
      int n = 0;
      for (int f = lo; f <= hi; ++f) n += entries[f];
      return n / double(kRays);
    };
    // Binomial sigma at most 0.002; tolerance 0.008.
    EXPECT_NEAR(share(1, 1), c.areas.basal[0] / total, 0.008);
    EXPECT_NEAR(share(2, 2), c.areas.basal[1] / total, 0.008);
    EXPECT_NEAR(share(3, 8), 6 * c.areas.prism / total, 0.008);
    EXPECT_NEAR(share(13, 18), 6 * c.areas.cap[0] / total, 0.008);
    EXPECT_NEAR(share(23, 28), 6 * c.areas.cap[1] / total, 0.008);
  }
}

// Horizontal plates (azimuth and roll uniform) under a sun at elevation e present the top face's
// area times sin e and the prism faces' times cos e, of which a face turned by phi from the sun
// shows cos phi when facing it: on average 6 / pi of one face. A population drawn from two shapes
// enters the one of larger area more often in the same way.
TEST(ConvexWalk, EntriesFollowThePresentedAreaOfOrientedAndVariableCrystals) {
  iceray::OrientationLaw plates = iceray::PresetLaw(OrientationPreset::Plate, 0.0f);
  plates.zenith = Variable::fixed(0.0f);
  constexpr int kRays = 40000;
  const double e = 30.0 * kDeg;
  const Areas a = areasOf(4.0, 0, 0);
  const auto rays = trace(iceray::MakeConvexCrystal(prism(4.0f), plates), 30.0, kRays);
  int top = 0;
  for (const Traced& t : rays) top += t.path[0] == 1 ? 1 : 0;
  const double topArea = a.basal[0] * std::sin(e), sideArea = 6 / std::numbers::pi * a.prism * std::cos(e);
  EXPECT_NEAR(top / double(kRays), topArea / (topArea + sideArea), 0.008);

  // Random orientation, the length drawn uniformly between two values (ratio 0.5 or 4 by halves):
  // rays meet the long columns in proportion to their surface.
  CrystalShape mixed = prism(1.0f);
  mixed.ratio = Variable::uniform(0.5f, 4.0f);
  const auto mixedRays = trace(iceray::MakeConvexCrystal(mixed, {}), 10.0, kRays);
  // Surface of ratio r: 3 sqrt(3) + 12 / r; the basal share of the rays is the mean basal area
  // over the mean surface (both averaged over r uniform in [0.5, 4]).
  const double meanSurface = 3 * kSqrt3 + 12.0 * std::log(4.0 / 0.5) / 3.5;
  int basal = 0;
  for (const Traced& t : mixedRays) basal += t.path[0] <= 2 ? 1 : 0;
  EXPECT_NEAR(basal / double(kRays), 3 * kSqrt3 / meanSurface, 0.008);
}

// A gauss law of the ratio reaches needles of any length (ratio 4, sd 1: below 0 at 4 sd): the
// entry disk stays near the typical crystal's size, so rays still find their crystals, and the
// crystals inside the disk are entered in proportion to their area (a mean over ratios drawn
// here as the walk draws them, within 2 sd where the disk covers them).
TEST(ConvexWalk, AGaussianRatioKeepsTheEntryDiskNearTheTypicalCrystal) {
  CrystalShape plates = prism(4.0f);
  plates.ratio = Variable::gauss(4.0f, 1.0f);
  const iceray::ConvexCrystal c = iceray::MakeConvexCrystal(plates, {});
  EXPECT_LT(c.radius, 4.0f * std::sqrt(1.0f + 1.0f / 16.0f) * 1.001f);
  EXPECT_NEAR(c.radius, std::sqrt(1.0 + 1.0 / 4.0) * 1.0001, 1e-4);  // ratio 4 - 2 sd = 2
  constexpr int kRays = 40000;
  const auto rays = trace(c, 10.0, kRays);
  int basal = 0;
  for (const Traced& t : rays) basal += t.path[0] <= 2 ? 1 : 0;
  // Mean surface of ratio r ~ gauss(4, 1) (cut below 2: the rest enters a little less often,
  // which changes the share by less than the tolerance): 3 sqrt(3) + 12 E[1/r].
  double inv = 0, weight = 0;
  for (double r = 0.05; r < 10.0; r += 0.001) {
    const double g = std::exp(-(r - 4) * (r - 4) / 2);
    inv += g / r;
    weight += g;
  }
  EXPECT_NEAR(basal / double(kRays), 3 * kSqrt3 / (3 * kSqrt3 + 12 * inv / weight), 0.01);
}

// Of the wedge of apex A for ice of index n in air (the walk's index of air, optics.h).
double minimumDeviation(double apexDeg, double n) {
  if (n / iceray::rnair * std::sin(apexDeg * kDeg / 2) >= 1.0) return -1.0;
  return iceray::MinimumDeviation(apexDeg * kDeg, n, iceray::rnair) / kDeg;
}

// Every wedge that a ray crosses with two refractions (in at one face, out at another) deviates it
// by at least the wedge's minimum deviation 2 asin(n sin(A/2)) - A (Born and Wolf, "Principles of
// Optics", 7th ed., 4.7.2), and the deviations pile up at that minimum. The pyramid crystal's
// wedges: 60 and 90 degrees (22 and 46 degree halos), prism-pyramid and pyramid-pyramid angles
// (the pyramidal halos), checked with the physical polarisation and birefringence too.
TEST(ConvexWalk, TwoRefractionsDeviateByAtLeastTheWedgesMinimumDeviation) {
  struct Case {
    const char* name;
    CrystalShape shape;
    bool physical, birefringent;
  };
  const Case cases[] = {
      {"prism", prism(0.7f), false, false},
      {"pyramid", pyramid(1.0f, 0.6f, 0.6f), false, false},
      {"pyramid, physical, birefringent", pyramid(1.0f, 0.6f, 0.6f), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const iceray::ConvexCrystal crystal = iceray::MakeConvexCrystal(c.shape, {});
    const iceray::Polyhedron& p = crystal.fixedShape;
    const auto rays = trace(crystal, 20.0, 200000, 1.31f, c.physical, c.birefringent);
    std::map<std::pair<int, int>, double> lowest;
    std::map<std::pair<int, int>, int> count;
    for (const Traced& t : rays) {
      if (t.outcome != WalkOutcome::Left || t.path.size() != 2) continue;
      const std::pair<int, int> key(t.path[0], t.path[1]);
      count[key] += 1;
      lowest[key] = count[key] == 1 ? t.deviation : std::min(lowest[key], t.deviation);
    }
    int checked = 0;
    for (const auto& [key, n] : count) {
      const int a = planeOf(p, key.first), b = planeOf(p, key.second);
      const double cn = p.nx[a] * p.nx[b] + p.ny[a] * p.ny[b] + p.nz[a] * p.nz[b];
      const double apex = 180.0 - std::acos(std::clamp(cn, -1.0, 1.0)) / kDeg;
      const double dmin = minimumDeviation(apex, 1.31);
      SCOPED_TRACE(::testing::Message() << "faces " << key.first << " -> " << key.second << ", apex " << apex);
      // The birefringent extraordinary wave has an index up to 0.0014 higher.
      const double slack = c.birefringent ? 0.15 : 0.02;
      ASSERT_GE(dmin, 0.0);
      EXPECT_GE(lowest[key], dmin - slack);
      if (n >= 400) {
        EXPECT_LE(lowest[key], dmin + 0.6);
        ++checked;
      }
    }
    EXPECT_GE(checked, c.shape.kind == CrystalKind::Prism ? 18 : 60);
  }
}

// A hexagonal prism in random orientation, traced by the convex walk and by the parameter file's
// walk (class 1): the same distribution of deviations (two-sample chi-square over 2-degree bins;
// 99.9% point of 90 degrees of freedom: 137), the same share of rays reflected off at entry.
TEST(ConvexWalk, MatchesTheParameterFilesWalkOnARandomPrism) {
  constexpr int kRays = 100000;
  const auto convex = trace(iceray::MakeConvexCrystal(prism(0.7f), {}), 35.0, kRays, 1.331f);
  std::vector<double> a(90, 0.0), b(90, 0.0);
  int reflectedA = 0, reflectedB = 0;
  for (const Traced& t : convex) {
    a[std::min(89, static_cast<int>(t.deviation / 2))] += 1;
    reflectedA += t.path.size() == 1 ? 1 : 0;
  }
  platform::Random rng;
  Silent obs;
  for (int i = 0; i < kRays; ++i) {
    IcerayState s = makeState(1, 0.7f);
    const float in[3] = {0.0f, static_cast<float>(std::cos(35 * kDeg)), static_cast<float>(-std::sin(35 * kDeg))};
    set3(s.rayst.av3, in[0], in[1], in[2]);
    set3(s.polar.evec, 1, 0, 0);
    iceray::TraceCrystal(s, rng, obs);
    b[std::min(89, static_cast<int>(std::acos(std::clamp(dot(in, s.rayst.av3), -1.0, 1.0)) / kDeg / 2))] += 1;
    reflectedB += s.tracest.itrace == 1 ? 1 : 0;
  }
  double chi = 0;
  int dof = 0;
  for (int k = 0; k < 90; ++k) {
    if (a[k] + b[k] == 0) continue;
    chi += (a[k] - b[k]) * (a[k] - b[k]) / (a[k] + b[k]);
    ++dof;
  }
  EXPECT_LT(chi, 137.0) << dof << " bins";
  EXPECT_NEAR(reflectedA / double(kRays), reflectedB / double(kRays), 0.004);
}

// The ray leaves as a unit vector with its polarisation perpendicular to it, in the lab frame, under
// arithmetic traps (no division by zero, overflow or invalid operation anywhere in the walk), for
// irregular hexagons and caps up to the apex too.
TEST(ConvexWalk, LeavesWithAUnitRayUnderArithmeticTraps) {
  CrystalShape odd = pyramid(1.3f, 1.0f, 0.2f);
  const float distances[6] = {1.0f, 0.6f, 1.4f, 0.9f, 1.0f, 0.3f};
  for (int i = 0; i < 6; ++i) odd.faces[i] = Variable::fixed(distances[i]);
  crystaltest::ArithmeticTraps traps;
  platform::Random rng;
  for (bool physical : {false, true}) {
    IcerayState s = makeState(1, 1.0f);
    s.polphys.physical = physical ? 1 : 0;
    const iceray::ConvexCrystal c = iceray::MakeConvexCrystal(odd, iceray::PresetLaw(OrientationPreset::Parry, 2.0f));
    iceray::ConvexScratch w;
    Silent obs;
    for (int i = 0; i < 5000; ++i) {
      set3(s.rayst.av3, 0.0f, 0.8f, -0.6f);
      set3(s.polar.evec, 1, 0, 0);
      if (physical) iceray::StartPhysicalRay(s);
      s.tracest.itrace = 0;
      if (iceray::TraceConvex(s, rng, c, w, obs) != WalkOutcome::Left) continue;
      ASSERT_NEAR(norm(s.rayst.av3), 1.0, 1e-5);
      ASSERT_NEAR(dot(s.polar.evec, s.rayst.av3), 0.0, 1e-4);
      ASSERT_EQ(w.path.count, s.tracest.itrace);
      for (int k = 0; k < w.path.count; ++k) {
        const int f = w.path.face[k];
        ASSERT_TRUE((f >= 1 && f <= 8) || (f >= 13 && f <= 18) || (f >= 23 && f <= 28)) << f;
      }
    }
  }
}

}  // namespace

namespace {

// The radial Stokes Q / I of a ray leaving at deviation d: the reference direction in the plane of
// the sun's ray and the exit ray (Q > 0: polarised along the radius from the sun).
double radialQ(const IcerayState& s, const float in[3]) {
  const float* k = s.rayst.av3;
  const double c = dot(in, k);
  float up[3] = {static_cast<float>(in[0] - c * k[0]), static_cast<float>(in[1] - c * k[1]),
                 static_cast<float>(in[2] - c * k[2])};
  const float right[3] = {k[1] * up[2] - k[2] * up[1], k[2] * up[0] - k[0] * up[2], k[0] * up[1] - k[1] * up[0]};
  const iceray::Stokes st = iceray::RayStokes(s, up, right);
  return st.Q / st.I;
}

// The physical polarisation model in the convex walk: the field goes into the crystal's frame and
// back, so the 22 degree halo's polarisation (rays leaving between 22 and 24 degrees, radial
// Q / I; radial, as the two refractions pass the p-wave better: Koennen, "Polarized Light in
// Nature", 1985) is the class walk's on the same random prism, with and without birefringence
// (means within 4 standard errors).
TEST(ConvexWalk, PolarisesTheHaloAsTheParameterFilesWalk) {
  for (bool birefringent : {false, true}) {
    SCOPED_TRACE(birefringent ? "birefringent" : "isotropic");
    constexpr int kRays = 150000;
    const float in[3] = {0.0f, static_cast<float>(std::cos(25 * kDeg)), static_cast<float>(-std::sin(25 * kDeg))};
    auto start = [&](IcerayState& s) {
      set3(s.rayst.av3, in[0], in[1], in[2]);
      set3(s.polar.evec, 1, 0, 0);
      s.polphys.physical = 1;
      s.polphys.birefringent = birefringent ? 1 : 0;
      iceray::StartPhysicalRay(s);
      s.tracest.itrace = 0;
    };
    auto halo = [&](const IcerayState& s) {
      const double d = std::acos(std::clamp(dot(in, s.rayst.av3), -1.0, 1.0)) / kDeg;
      return d > 22.0 && d < 24.0;
    };
    double sum[2] = {0, 0}, sum2[2] = {0, 0}, n[2] = {0, 0};
    platform::Random rng;
    Silent obs;
    // Unpolarised light: a random linear state per ray.
    auto startUnpolarised = [&](IcerayState& s) {
      start(s);
      const double psi = 2 * std::numbers::pi * rng.uniform(0);
      const float e[3] = {static_cast<float>(std::cos(psi)), static_cast<float>(-std::sin(psi) * in[2]),
                          static_cast<float>(std::sin(psi) * in[1])};
      set3(s.polar.evec, e[0], e[1], e[2]);
      iceray::StartPhysicalRay(s);
    };
    {
      IcerayState s = makeState(1, 0.7f);
      const iceray::ConvexCrystal c = iceray::MakeConvexCrystal(prism(0.7f), {});
      iceray::ConvexScratch w;
      for (int i = 0; i < kRays; ++i) {
        startUnpolarised(s);
        if (iceray::TraceConvex(s, rng, c, w, obs) != WalkOutcome::Left || !halo(s)) continue;
        const double q = radialQ(s, in);
        sum[0] += q, sum2[0] += q * q, n[0] += 1;
      }
    }
    for (int i = 0; i < kRays; ++i) {
      IcerayState s = makeState(1, 0.7f);
      startUnpolarised(s);
      if (iceray::TraceCrystal(s, rng, obs) != WalkOutcome::Left || !halo(s)) continue;
      const double q = radialQ(s, in);
      sum[1] += q, sum2[1] += q * q, n[1] += 1;
    }
    const double m0 = sum[0] / n[0], m1 = sum[1] / n[1];
    const double se = std::sqrt((sum2[0] / n[0] - m0 * m0) / n[0] + (sum2[1] / n[1] - m1 * m1) / n[1]);
    EXPECT_GT(m0, 0.01);  // radial
    EXPECT_NEAR(m0, m1, 4 * se) << "convex " << m0 << ", class " << m1;
  }
}

}  // namespace

namespace {

// Crystals drawn from the whole range a scene allows (ratio 0.01 to 1e4, faces 0.05 to 20 times the
// regular distance, caps 0 to 1, face angles 0.5 to 89.5 degrees), under every law: the walk ends
// for every ray with a unit direction, a polarisation across it and a face path of real faces,
// with arithmetic traps on (no division by zero, overflow or invalid operation).
TEST(ConvexWalk, EndsCleanlyForCrystalsFromTheWholeRange) {
  crystaltest::ArithmeticTraps traps;
  std::mt19937 gen(99u);
  auto uni = [&](double lo, double hi) { return static_cast<float>(lo + (hi - lo) * (gen() / 4294967296.0)); };
  auto logUni = [&](double lo, double hi) { return static_cast<float>(lo * std::pow(hi / lo, gen() / 4294967296.0)); };
  platform::Random rng;
  Silent obs;
  for (int c = 0; c < 150; ++c) {
    CrystalShape shape;
    shape.kind = c % 2 == 0 ? CrystalKind::Pyramid : CrystalKind::Prism;
    shape.ratio = c % 3 == 0 ? Variable::gauss(logUni(0.1, 100), uni(0, 1)) : Variable::fixed(logUni(0.01, 1e4));
    for (auto& f : shape.faces) f = c % 5 == 0 ? Variable::uniform(0.05f, 20.0f) : Variable::fixed(logUni(0.05, 20));
    shape.useFaceAngle = c % 4 == 0;
    shape.faceAngle = Variable::laplace(uni(0.5, 89.5), 2.0f);
    shape.caps[0] = Variable::fixed(uni(0, 1));
    shape.caps[1] = Variable::uniform(0.0f, uni(0, 1));
    const OrientationPreset presets[] = {OrientationPreset::Random, OrientationPreset::Plate, OrientationPreset::Column,
                                         OrientationPreset::Parry, OrientationPreset::Lowitz};
    const iceray::ConvexCrystal crystal = iceray::MakeConvexCrystal(shape, iceray::PresetLaw(presets[c % 5], uni(0, 30)));
    IcerayState s = makeState(1, 1.0f);
    s.polphys.physical = c % 7 == 0 ? 1 : 0;
    s.polphys.birefringent = c % 14 == 0 ? 1 : 0;
    iceray::ConvexScratch w;
    const double el = uni(-89, 89) * kDeg;
    for (int i = 0; i < 100; ++i) {
      set3(s.rayst.av3, 0.0f, static_cast<float>(std::cos(el)), static_cast<float>(-std::sin(el)));
      set3(s.polar.evec, 1, 0, 0);
      if (s.polphys.physical != 0) iceray::StartPhysicalRay(s);
      s.tracest.itrace = 0;
      if (iceray::TraceConvex(s, rng, crystal, w, obs) != WalkOutcome::Left) continue;
      ASSERT_NEAR(norm(s.rayst.av3), 1.0, 1e-4) << "crystal " << c;
      ASSERT_NEAR(dot(s.polar.evec, s.rayst.av3), 0.0, 1e-3) << "crystal " << c;
      for (int k = 0; k < w.path.count; ++k) {
        const int f = w.path.face[k];
        ASSERT_TRUE((f >= 1 && f <= 8) || (f >= 13 && f <= 18) || (f >= 23 && f <= 28)) << f;
      }
    }
  }
}

}  // namespace
