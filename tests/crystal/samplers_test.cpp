// The samplers of a scene's crystals against the densities they promise: chi-square tests of the
// binned draws (fixed uniform numbers from a seeded generator), and the orientation presets' axes.
#include "iceray/crystal/samplers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

namespace {

using iceray::Variable;
using iceray::VariableSampler;

constexpr double kDeg = std::numbers::pi / 180.0;

// Uniform numbers in (0, 1) from a fixed seed.
struct Uniforms {
  std::mt19937 gen{12345u};
  float next() { return (static_cast<float>(gen() >> 8) + 0.5f) / 16777216.0f; }
  void fill(float* u, int n) {
    for (int i = 0; i < n; ++i) u[i] = next();
  }
};

// Pearson's chi-square of draws binned on [lo, hi) against the distribution function cdf; the
// draws outside are one more bin. 30 bins: the 99.9% point of chi-square with 30 degrees of
// freedom is 59.7 (Abramowitz and Stegun, table 26.8).
double chiSquare(const std::vector<double>& x, double lo, double hi, const std::function<double(double)>& cdf) {
  constexpr int kBins = 30;
  std::vector<double> count(kBins + 1, 0.0);
  for (double v : x) {
    const int k = static_cast<int>(std::floor((v - lo) / (hi - lo) * kBins));
    count[k >= 0 && k < kBins ? k : kBins] += 1.0;
  }
  double chi = 0.0, inside = 0.0;
  for (int k = 0; k < kBins; ++k) {
    const double p = cdf(lo + (hi - lo) * (k + 1) / kBins) - cdf(lo + (hi - lo) * k / kBins);
    inside += p;
    const double e = p * static_cast<double>(x.size());
    if (e > 0) chi += (count[k] - e) * (count[k] - e) / e;
  }
  const double e = (1.0 - inside) * static_cast<double>(x.size());
  if (e > 1e-9) chi += (count[kBins] - e) * (count[kBins] - e) / e;
  return chi;
}

std::vector<double> drawMany(const VariableSampler& v, int n = 200000) {
  Uniforms g;
  std::vector<double> x;
  float u[2];
  for (int i = 0; i < n; ++i) {
    g.fill(u, iceray::UniformsOf(v.law));
    x.push_back(iceray::SampleVariable(v, u));
  }
  return x;
}

double normalCdf(double x, double m, double s) { return 0.5 * std::erfc(-(x - m) / (s * std::sqrt(2.0))); }

TEST(Samplers, EachLawFollowsItsDensity) {
  struct Case {
    const char* name;
    Variable v;
    double lo, hi;
    std::function<double(double)> cdf;
  };
  const std::vector<Case> cases = {
      {"uniform", Variable::uniform(2.0f, 5.0f), 2.0, 5.0, [](double x) { return (x - 2.0) / 3.0; }},
      {"gauss", Variable::gauss(1.0f, 0.5f), -1.0, 3.0, [](double x) { return normalCdf(x, 1.0, 0.5); }},
      {"laplace", Variable::laplace(-2.0f, 1.5f), -12.0, 8.0,
       [](double x) { return x < -2.0 ? 0.5 * std::exp((x + 2.0) / 1.5) : 1.0 - 0.5 * std::exp(-(x + 2.0) / 1.5); }},
      // Zenith angle of directions uniform over the sphere: P(z < x) = (1 - cos x) / 2.
      {"sphere", Variable::sphere(), 0.0, std::numbers::pi, [](double x) { return (1.0 - std::cos(x)) / 2.0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> x = drawMany(iceray::MakeVariableSampler(c.v));
    EXPECT_LT(chiSquare(x, c.lo, c.hi, c.cdf), 59.7);
  }
  EXPECT_EQ(iceray::SampleVariable(iceray::MakeVariableSampler(Variable::fixed(3.5f)), nullptr), 3.5f);
}

// The c-axis (third column) and a turned crystal direction of many drawn orientations.
struct Axes {
  std::vector<double> cz, cazimuth;  // c-axis: z component, azimuth
  std::vector<double> tilt;          // zenith angle of the c-axis (degrees)
  double worstRotation = 0;          // |m m^T - 1|
  std::vector<std::array<double, 3>> turned;  // m * probe
};

Axes drawOrientations(const iceray::OrientationLaw& law, const double probe[3], int n = 100000) {
  const iceray::OrientationSampler o = iceray::MakeOrientationSampler(law);
  Uniforms g;
  Axes a;
  float u[8], m[3][3];
  for (int i = 0; i < n; ++i) {
    g.fill(u, o.uniforms);
    iceray::SampleOrientation(o, u, m);
    a.cz.push_back(m[2][2]);
    a.cazimuth.push_back(std::atan2(m[1][2], m[0][2]));
    a.tilt.push_back(std::acos(std::clamp(double(m[2][2]), -1.0, 1.0)) / kDeg);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        double q = 0;
        for (int k = 0; k < 3; ++k) q += double(m[r][k]) * m[c][k];
        a.worstRotation = std::max(a.worstRotation, std::abs(q - (r == c ? 1.0 : 0.0)));
      }
    std::array<double, 3> t{};
    for (int r = 0; r < 3; ++r) t[r] = m[r][0] * probe[0] + m[r][1] * probe[1] + m[r][2] * probe[2];
    a.turned.push_back(t);
  }
  return a;
}

TEST(Samplers, RandomOrientationPutsTheAxisUniformlyOverTheSphere) {
  const double probe[3] = {1, 0, 0};
  const Axes a = drawOrientations(iceray::PresetLaw(iceray::OrientationPreset::Random, 0.0f), probe);
  EXPECT_LT(a.worstRotation, 1e-5);
  EXPECT_LT(chiSquare(a.cz, -1.0, 1.0, [](double x) { return (x + 1.0) / 2.0; }), 59.7);
  EXPECT_LT(chiSquare(a.cazimuth, -std::numbers::pi, std::numbers::pi,
                      [](double x) { return (x + std::numbers::pi) / (2 * std::numbers::pi); }),
            59.7);
  // The a-axis of the crystal too: uniform over the sphere (its z component uniform).
  std::vector<double> pz;
  for (const auto& t : a.turned) pz.push_back(t[2]);
  EXPECT_LT(chiSquare(pz, -1.0, 1.0, [](double x) { return (x + 1.0) / 2.0; }), 59.7);
}

// A Gaussian tilt is the tilt angle itself drawn normal, without the sphere's Jacobian: for plates
// with sd 10 degrees the axis lies within 5 degrees of the zenith with the chance erf(0.5 / sqrt 2)
// = 0.383 (with the Jacobian, a two-dimensional normal tilt, it would be 1 - exp(-1/8) = 0.118).
TEST(Samplers, GaussianTiltIsTheTiltAngleDrawnNormal) {
  const double probe[3] = {1, 0, 0};
  const Axes a = drawOrientations(iceray::PresetLaw(iceray::OrientationPreset::Plate, 10.0f), probe);
  double inside = 0;
  for (double t : a.tilt) inside += t < 5.0 ? 1.0 : 0.0;
  EXPECT_NEAR(inside / static_cast<double>(a.tilt.size()), std::erf(0.5 / std::sqrt(2.0)), 0.005);
  // |tilt| is half-normal: chi-square against 2 Phi(x / sd) - 1.
  EXPECT_LT(chiSquare(a.tilt, 0.0, 40.0, [](double x) { return std::erf(x / 10.0 / std::sqrt(2.0)); }), 59.7);
}

// Parry: the c-axis horizontal and prism face 5 (normal at 60 degrees in the crystal) up; Lowitz:
// the a-axis through corner -30 degrees (rolled to x) stays horizontal whatever the tilt.
TEST(Samplers, ParryAndLowitzPresetsHoldTheirFacesAndAxes) {
  const double face5[3] = {std::cos(60 * kDeg), std::sin(60 * kDeg), 0};
  const Axes parry = drawOrientations(iceray::PresetLaw(iceray::OrientationPreset::Parry, 0.0f), face5, 2000);
  for (std::size_t i = 0; i < parry.cz.size(); ++i) {
    EXPECT_NEAR(parry.cz[i], 0.0, 1e-6);
    EXPECT_NEAR(parry.turned[i][2], 1.0, 1e-6);
  }
  const double corner[3] = {std::cos(-30 * kDeg), std::sin(-30 * kDeg), 0};
  const Axes lowitz = drawOrientations(iceray::PresetLaw(iceray::OrientationPreset::Lowitz, 30.0f), corner, 20000);
  double spread = 0;
  for (std::size_t i = 0; i < lowitz.cz.size(); ++i) {
    EXPECT_NEAR(lowitz.turned[i][2], 0.0, 1e-6);
    spread += lowitz.tilt[i] * lowitz.tilt[i];
  }
  // The tilt about the a-axis is gauss(0, 30): its root mean square 30 degrees.
  EXPECT_NEAR(std::sqrt(spread / static_cast<double>(lowitz.tilt.size())), 30.0, 0.6);
}

TEST(Samplers, CrystalVariablesAreDrawnInRangeAndFixedShapesDrawNothing) {
  iceray::CrystalShape shape;
  EXPECT_TRUE(iceray::MakeCrystalSampler(shape).fixed);
  shape.kind = iceray::CrystalKind::Pyramid;
  shape.ratio = Variable::uniform(0.5f, 2.0f);
  shape.caps[0] = Variable::gauss(0.5f, 2.0f);
  const iceray::CrystalSampler c = iceray::MakeCrystalSampler(shape);
  EXPECT_FALSE(c.fixed);
  EXPECT_EQ(c.uniforms, 3);
  Uniforms g;
  float u[24];
  for (int i = 0; i < 1000; ++i) {
    g.fill(u, c.uniforms);
    iceray::CrystalValues v;
    iceray::SampleCrystal(c, u, v);
    EXPECT_GE(v.ratio, 0.5f);
    EXPECT_LE(v.ratio, 2.0f);
    EXPECT_GE(v.caps[0], 0.0f);
    EXPECT_LE(v.caps[0], 1.0f);
    EXPECT_NEAR(v.faceAngle / kDeg, 28.0, 0.05);
  }
}

}  // namespace

// A full turn's cosine and sine, from the table at multiples of 1/32768 and from the functions
// between them: each in its place (the table's pairs are sine first).
TEST(Samplers, FullTurnGivesCosineAndSineInTheirPlaces) {
  const VariableSampler turn = iceray::MakeVariableSampler(Variable::uniform(0.0f, 360.0f), 3.14159265358979323846f / 180.0f);
  ASSERT_TRUE(turn.fullTurn);
  for (const float u : {0.125f, 0.3f + 1.0e-6f, 0.7f + 3.0e-6f}) {
    const iceray::AngleDraw d = iceray::SampleAngle(turn, &u);
    EXPECT_NEAR(d.c, std::cos(2.0 * 3.14159265358979323846 * u), 1e-5) << u;
    EXPECT_NEAR(d.s, std::sin(2.0 * 3.14159265358979323846 * u), 1e-5) << u;
  }
}
