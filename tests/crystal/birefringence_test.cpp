// Birefringent ice in the physical polarisation model: the extraordinary index, the eigen-
// polarisations, refraction of the extraordinary wave, the split of the entering light between the
// two waves, and the minimum deviations of a 60-degree prism for the two waves, which put the inner
// edge of the 22-degree halo about 0.1 degree closer to the sun in light vibrating radially.
#include "iceray/crystal/birefringence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "crystal/crystal_fixture.h"
#include "iceray/crystal/polarisation.h"

namespace {

using crystaltest::makeState;
using crystaltest::set3;
using iceray::IcerayState;

constexpr double kDeg = std::numbers::pi / 180.0;
constexpr double kAir = 1.00029194;
constexpr float kNo = iceray::kIceOrdinary589, kNe = iceray::kIceExtraordinary589;

double dot(const float a[3], const float b[3]) { return double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2]; }

TEST(Birefringence, ExtraordinaryIndex) {
  struct Case {
    double thetaDeg, want;
  } cases[] = {{0, kNo}, {90, kNe}, {180, kNo}, {45, 0}, {30, 0}};
  for (const Case& c : cases) {
    const double ct = std::cos(c.thetaDeg * kDeg), st = std::sin(c.thetaDeg * kDeg);
    const double want = c.want != 0 ? c.want : 1.0 / std::sqrt(ct * ct / (kNo * double(kNo)) + st * st / (kNe * double(kNe)));
    EXPECT_NEAR(iceray::ExtraordinaryIndex(float(ct), kNo, kNe), want, 2e-7) << c.thetaDeg;
  }
}

TEST(Birefringence, EigenPolarisations) {
  const float c[3] = {0, 0, 1};
  const float hint[3] = {1, 0, 0};
  struct Case {
    float k[3];
  } cases[] = {{{1, 0, 0}}, {{0, 0.6f, 0.8f}}, {{0.48f, -0.64f, 0.6f}}, {{0, 0, 1}}, {{0, 0, -1}}};
  for (const Case& cs : cases) {
    float eo[3], ee[3];
    iceray::EigenPolarisations(cs.k, c, hint, eo, ee);
    EXPECT_NEAR(dot(eo, eo), 1.0, 1e-6);
    EXPECT_NEAR(dot(ee, ee), 1.0, 1e-6);
    EXPECT_NEAR(dot(eo, cs.k), 0.0, 1e-6);
    EXPECT_NEAR(dot(ee, cs.k), 0.0, 1e-6);
    EXPECT_NEAR(dot(eo, ee), 0.0, 1e-6);
    EXPECT_NEAR(dot(eo, c), 0.0, 1e-6);  // the ordinary field is perpendicular to the axis
  }
  // Along the axis the hint decides.
  float eo[3], ee[3];
  const float k[3] = {0, 0, 1};
  iceray::EigenPolarisations(k, c, hint, eo, ee);
  EXPECT_NEAR(eo[0], 1.0, 1e-6);
}

// The refracted extraordinary wave normal obeys Snell's law with the index of its own direction.
TEST(Birefringence, ExtraordinaryRefractionObeysSnell) {
  const float vn[3] = {0, 0, 1};
  const float axes[][3] = {{0, 0, 1}, {1, 0, 0}, {0.6f, 0, 0.8f}, {0, 1, 0}};
  for (const auto& c : axes) {
    for (double deg : {0.0, 20.0, 50.0, 85.0}) {
      const float k[3] = {float(std::sin(deg * kDeg)), 0, float(-std::cos(deg * kDeg))};
      float kt[3];
      const float n = iceray::RefractExtraordinary(k, vn, float(kAir), kNo, kNe, c, kt);
      ASSERT_GT(n, 0.0f);
      EXPECT_NEAR(n, iceray::ExtraordinaryIndex(float(dot(kt, c)), kNo, kNe), 1e-6);
      EXPECT_NEAR(n * std::hypot(kt[0], kt[1]), kAir * std::sin(deg * kDeg), 2e-6) << deg;
      EXPECT_LT(kt[2], 0.0f);
      EXPECT_NEAR(dot(kt, kt), 1.0, 1e-6);
    }
  }
}

// A 60-degree prism (faces 1 and 2, edge along z, apex up) in a state with the physical model and
// birefringence on; the optic axis is set by the rotation.
IcerayState prismState(const float axis[3]) {
  IcerayState s = makeState();
  s.polphys.physical = 1;
  s.polphys.birefringent = 1;
  s.consts.rindex = kNo;
  s.polphys.dn = kNe - kNo;
  const double h = 30.0 * kDeg;
  set3(s.geom.fnorm[0], float(-std::cos(h)), float(std::sin(h)), 0);
  set3(s.geom.fnorm[1], float(std::cos(h)), float(std::sin(h)), 0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) s.walk.DrehMa[i][j] = 0.0f;
  // Any rotation whose third column is the axis: the other columns do not matter here.
  for (int i = 0; i < 3; ++i) s.walk.DrehMa[i][2] = axis[i];
  return s;
}

// The direction at incidence angle i (radians) on face 1, turned towards the prism's base.
void incoming(double i, float k[3]) {
  const double h = 30.0 * kDeg;
  const double in[3] = {std::cos(h), -std::sin(h), 0};
  const double t[3] = {std::sin(h), std::cos(h), 0};
  for (int j = 0; j < 3; ++j) k[j] = float(std::cos(i) * in[j] + std::sin(i) * t[j]);
}

struct Passage {
  double deviation;
  int wave;
};

// One ray through the prism with the given linear field (along the edge, or in the plane of
// incidence), retried until it refracts in and out.
Passage pass(IcerayState& s, platform::Random& rng, double i, bool alongEdge) {
  for (;;) {
    float k[3];
    incoming(i, k);
    set3(s.rayst.av3, k[0], k[1], k[2]);
    if (alongEdge) {
      set3(s.polar.evec, 0, 0, 1);
    } else {
      set3(s.polar.evec, k[1], -k[0], 0);  // z x k
    }
    iceray::StartPhysicalRay(s);
    s.tracest.neb = 1;
    s.tracest.igen = 1;
    iceray::PhysicalEvent(s, rng);
    if (s.tracest.irefl != 0) continue;
    const int wave = s.polphys.wave;
    s.tracest.neb = 2;
    s.tracest.igen = 2;
    iceray::PhysicalEvent(s, rng);
    if (s.tracest.irefl != 0) continue;
    return {std::acos(std::min(1.0, dot(k, s.rayst.av3))), wave};
  }
}

// Minimum over incidence angles (0.01-degree steps around the ordinary minimum) of the deviation.
Passage minimumDeviation(const float axis[3], bool alongEdge) {
  IcerayState s = prismState(axis);
  platform::Random rng;
  const double i0 = std::asin(kNo / kAir * 0.5);
  Passage best{10.0, -1};
  int firstWave = -1;
  for (int step = -150; step <= 150; ++step) {
    const Passage p = pass(s, rng, i0 + step * 0.01 * kDeg, alongEdge);
    if (p.deviation < best.deviation) best = p;
    if (firstWave < 0) firstWave = p.wave;
    EXPECT_EQ(p.wave, firstWave);  // one wave type for one field
  }
  return best;
}

TEST(Birefringence, SixtyDegreePrismMinimumDeviations) {
  // Axis along the edge (the 22-degree halo's prisms): light vibrating in the plane of incidence
  // (radially around the sun) is the ordinary wave, light vibrating along the edge (tangentially)
  // the extraordinary wave with n_e.
  const float edge[3] = {0, 0, 1};
  const Passage radial = minimumDeviation(edge, false);
  const Passage tangential = minimumDeviation(edge, true);
  EXPECT_EQ(radial.wave, 0);
  EXPECT_EQ(tangential.wave, 1);
  const double a = 60.0 * kDeg;
  EXPECT_NEAR(radial.deviation, iceray::MinimumDeviation(a, kNo, kAir), 3e-6);
  EXPECT_NEAR(tangential.deviation, iceray::MinimumDeviation(a, kNe, kAir), 3e-6);
  const double shiftDeg = (tangential.deviation - radial.deviation) / kDeg;
  EXPECT_GT(shiftDeg, 0.09);  // the inner edge in radially vibrating light lies about 0.1 degree
  EXPECT_LT(shiftDeg, 0.12);  // closer to the sun (Koennen 1983)

  // Axis across the edge, along the ray inside at minimum deviation: both waves see n_o there, so
  // both minimum deviations are the ordinary one (the extraordinary index grows only as
  // n_o + dn sin^2 theta away from the axis).
  const float across[3] = {1, 0, 0};
  const Passage o = minimumDeviation(across, true);
  const Passage e = minimumDeviation(across, false);
  EXPECT_EQ(o.wave, 0);
  EXPECT_EQ(e.wave, 1);
  EXPECT_NEAR(o.deviation, iceray::MinimumDeviation(a, kNo, kAir), 3e-6);
  EXPECT_NEAR(e.deviation, o.deviation, 0.002 * kDeg);
}

// A field at 45 degrees between the eigen-polarisations of a prism face (axis along the edge): the
// light that enters splits between the waves as their Fresnel transmissions, Ts : Tp (the
// extraordinary wave takes the s component). 100000 rays; the fraction's standard deviation is
// 0.0016, the tolerance 5 of them.
TEST(Birefringence, EntrySplitsByTheFresnelTransmissions) {
  const float edge[3] = {0, 0, 1};
  IcerayState s = prismState(edge);
  platform::Random rng;
  rng.uniform(5);
  const double i = 60.0 * kDeg;
  int e = 0, entered = 0;
  for (int r = 0; r < 100000; ++r) {
    float k[3];
    incoming(i, k);
    set3(s.rayst.av3, k[0], k[1], k[2]);
    const float p[3] = {k[1], -k[0], 0};
    for (int j = 0; j < 3; ++j) s.polar.evec[j] = float((p[j] + (j == 2 ? 1.0 : 0.0)) / std::sqrt(2.0));
    iceray::StartPhysicalRay(s);
    s.tracest.neb = 1;
    s.tracest.igen = 1;
    iceray::PhysicalEvent(s, rng);
    if (s.tracest.irefl != 0) continue;
    ++entered;
    e += s.polphys.wave;
  }
  const auto fo = iceray::FresnelAt(float(kAir), kNo, float(std::cos(i)));
  const auto fe = iceray::FresnelAt(float(kAir), kNe, float(std::cos(i)));
  EXPECT_NEAR(double(e) / entered, fe.Ts / (fe.Ts + fo.Tp), 0.008);
}

}  // namespace
