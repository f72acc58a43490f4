// Orientation laws per crystal class and the entry point, statistically with fixed seeds.
#include "iceray/crystal/orientation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "crystal/crystal_fixture.h"
#include "crystal/reference_routines.h"

namespace {

using crystaltest::dot;
using crystaltest::makeState;
using crystaltest::norm;
using crystaltest::set3;
using iceray::IcerayState;

constexpr int kDraws = 100000;

struct Angles {
  std::vector<double> dw1, dw2, dw3;
};

Angles draw(std::int32_t ktyp, float ang1r, float ang2r, int n = kDraws) {
  IcerayState s = makeState(ktyp);
  s.orient.ang1r = ang1r;
  s.orient.ang2r = ang2r;
  platform::Random rng;
  Angles a;
  for (int i = 0; i < n; ++i) {
    float d1, d2, d3;
    iceray::GetOrient(s, rng, d1, d2, d3);
    a.dw1.push_back(d1);
    a.dw2.push_back(d2);
    a.dw3.push_back(d3);
  }
  return a;
}

double mean(const std::vector<double>& v) {
  double m = 0;
  for (double x : v) m += x;
  return m / v.size();
}
double stddev(const std::vector<double>& v) {
  const double m = mean(v);
  double q = 0;
  for (double x : v) q += (x - m) * (x - m);
  return std::sqrt(q / (v.size() - 1));
}

// Bit for bit, with the program's pi (tables) and with another pi (the calls themselves).
TEST(Orientation, SameAnglesAsTheWrittenLaws) {
  for (float piScale : {1.0f, 1.0000001f}) {
    for (std::int32_t k = 1; k <= 11; ++k) {
      IcerayState s = makeState(k);
      s.consts.pi = crystaltest::programPi() * piScale;
      ASSERT_EQ(s.consts.pi == crystaltest::programPi(), piScale == 1.0f);
      s.orient.ang1r = 0.3f;
      s.orient.ang2r = -0.2f;
      platform::Random a, b;
      for (int i = 0; i < 40000; ++i) {
        float p1, p2, p3, q1, q2, q3;
        iceray::GetOrient(s, a, p1, p2, p3);
        crystaltest::ref::getOrient(s, b, q1, q2, q3);
        ASSERT_TRUE(p1 == q1 && p2 == q2 && p3 == q3) << "class " << k << " draw " << i;
      }
      set3(s.rayst.av3, 0.6f, 0.0f, -0.8f);
      s.walk.rdisk = 1.7f;
      for (int i = 0; i < 40000; ++i) {
        IcerayState r = s;
        iceray::DrawEntryPoint(s, a);
        crystaltest::ref::drawEntryPoint(r, b);
        ASSERT_EQ(s.walk.psi, r.walk.psi);
        ASSERT_EQ(s.walk.rho, r.walk.rho);
        for (int j = 0; j < 3; ++j) ASSERT_EQ(s.rayst.R1[j], r.rayst.R1[j]);
      }
    }
  }
}

TEST(Orientation, UniformNumbersPerCall) {
  const int expected[11] = {3, 5, 5, 6, 7, 2, 3, 3, 5, 5, 6};
  for (std::int32_t k = 1; k <= 11; ++k) {
    IcerayState s = makeState(k);
    s.orient.ang1r = 0.1f;
    s.orient.ang2r = 0.1f;
    platform::Random rng;
    float d1, d2, d3;
    iceray::GetOrient(s, rng, d1, d2, d3);
    EXPECT_EQ(rng.calls(), expected[k - 1]) << "class " << k;
  }
}

TEST(Orientation, FirstAngleIsUniformAroundTheVertical) {
  for (std::int32_t k : {1, 4, 6}) {
    const Angles a = draw(k, 0.2f, 0.2f);
    for (double x : a.dw1) ASSERT_TRUE(x >= 0 && x < 2 * std::numbers::pi);
    // Uniform on [0, 2 pi): mean pi, standard error 1.81/sqrt(n) = 0.0057; 5 sigma.
    EXPECT_NEAR(mean(a.dw1), std::numbers::pi, 0.03) << "class " << k;
  }
}

// Classes 1 and 8: the axis is uniform over the sphere, so cos dw2 is uniform in -1..1.
TEST(Orientation, RandomOrientationCoversTheSphere) {
  for (std::int32_t k : {1, 8}) {
    const Angles a = draw(k, 0, 0);
    std::vector<double> c;
    double lo = 10, hi = -10;
    for (double x : a.dw2) {
      c.push_back(std::cos(x));
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
    // Standard error of the mean of cos dw2: 0.577/sqrt(n) = 0.0018; tolerance 5.5 sigma.
    EXPECT_NEAR(mean(c), 0.0, 0.01);
    EXPECT_NEAR(stddev(c), 1.0 / std::sqrt(3.0), 0.005);
    EXPECT_GE(lo, 0.0);
    EXPECT_LE(hi, std::numbers::pi);
    EXPECT_LT(lo, 0.02);
    EXPECT_GT(hi, std::numbers::pi - 0.02);
    EXPECT_NEAR(mean(a.dw3), std::numbers::pi, 0.03);
  }
}

// Classes 2, 3 (and 9, 10): tilt = cos(pi x) ang1r g, whose spread is ang1r/sqrt(2).
TEST(Orientation, TiltSpreadAboutVerticalAndHorizontal) {
  const float ang1r = 0.05f;
  struct Case {
    std::int32_t ktyp;
    double centre;
  };
  for (const Case c : {Case{2, 0.0}, Case{9, 0.0}, Case{3, std::numbers::pi / 2}, Case{10, std::numbers::pi / 2}}) {
    const Angles a = draw(c.ktyp, ang1r, 0);
    // Standard error of the mean 0.0354/sqrt(n) = 1.1e-4; of the spread about 0.3 %.
    EXPECT_NEAR(mean(a.dw2), c.centre, 6e-4) << "class " << c.ktyp;
    EXPECT_NEAR(stddev(a.dw2) / (ang1r / std::sqrt(2.0)), 1.0, 0.02) << "class " << c.ktyp;
  }
}

TEST(Orientation, ZeroSpreadGivesExactlyHorizontalAxis) {
  const float pihalf = crystaltest::programPi() / 2.0f;
  for (std::int32_t k : {3, 10}) {
    const Angles a = draw(k, 0.0f, 0.0f, 2000);
    for (double x : a.dw2) ASSERT_EQ(static_cast<float>(x), pihalf) << "class " << k;
  }
}

// Classes 4 and 11: horizontal axis with spread |ang1r|, turn about the axis near 30 degrees with
// spread ang2r/sqrt(2).
TEST(Orientation, ParryLikeOrientation) {
  for (std::int32_t k : {4, 11}) {
    const Angles a = draw(k, -0.04f, 0.1f);
    EXPECT_NEAR(mean(a.dw2), std::numbers::pi / 2, 6e-4);
    EXPECT_NEAR(stddev(a.dw2) / 0.04, 1.0, 0.02);
    EXPECT_NEAR(mean(a.dw3), std::numbers::pi / 6, 1.5e-3);
    EXPECT_NEAR(stddev(a.dw3) / (0.1 / std::sqrt(2.0)), 1.0, 0.02);
  }
}

TEST(Orientation, ClassFiveFoldsLargeSpreads) {
  const Angles a = draw(5, 20.0f, 30.0f);
  const double twopi = 2 * std::numbers::pi;
  bool folded = false;
  for (size_t i = 0; i < a.dw2.size(); ++i) {
    ASSERT_LT(std::abs(a.dw2[i]), twopi);
    ASSERT_LT(std::abs(a.dw3[i]), twopi);
    folded = folded || std::abs(a.dw2[i]) > 1.0;
  }
  EXPECT_TRUE(folded);
  bool negative = false;
  for (double x : a.dw2) negative = negative || x < 0;
  EXPECT_TRUE(negative);  // amod keeps the sign of its argument
}

TEST(Orientation, FixedAndBoundedTilts) {
  const Angles six = draw(6, 0.3f, 0.0f, 5000);
  for (double x : six.dw2) ASSERT_EQ(static_cast<float>(x), 0.3f);
  const Angles vertical = draw(6, 0.0f, 0.0f, 100);
  for (double x : vertical.dw2) ASSERT_EQ(x, 0.0);
  // Class 7: ang1r sqrt(1 - x^2), at most ang1r, mean ang1r pi/4 (standard error 0.0007 ang1r).
  const Angles seven = draw(7, 0.2f, 0.0f);
  for (double x : seven.dw2) ASSERT_TRUE(x >= 0 && x <= 0.2f);
  EXPECT_NEAR(mean(seven.dw2) / 0.2, std::numbers::pi / 4, 0.004);
}

TEST(Orientation, EntryPointOnTheDiskAcrossTheRay) {
  IcerayState s = makeState(1, 0.5f);
  s.walk.rdisk = 2.5f;
  platform::Random rng;
  const float dirs[][3] = {{0, 0.34202f, -0.93969f}, {0.6f, -0.8f, 0.0f}, {-0.48f, 0.36f, 0.8f}};
  for (const auto& d : dirs) {
    set3(s.rayst.av3, d[0], d[1], d[2]);
    int inner = 0;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
      const std::int32_t before = rng.calls();
      iceray::DrawEntryPoint(s, rng);
      ASSERT_EQ(rng.calls(), before + 2);
      ASSERT_LT(s.walk.rho, s.walk.rdisk);
      ASSERT_NEAR(dot(s.rayst.R1, s.rayst.av3), 0.0, 1e-6 * s.walk.rdisk);
      ASSERT_NEAR(norm(s.rayst.R1), s.walk.rho, 1e-5);
      if (s.walk.rho < s.walk.rdisk / 2) ++inner;
    }
    EXPECT_EQ(s.walk.uvec[2], 0.0f);
    EXPECT_NEAR(norm(s.walk.uvec), 1.0, 1e-6);
    EXPECT_NEAR(dot(s.walk.uvec, s.rayst.av3), 0.0, 1e-7);
    EXPECT_NEAR(norm(s.walk.vvec), 1.0, 1e-6);
    // Uniform over the disk: a quarter of the points within half the radius (sigma 0.003).
    EXPECT_NEAR(double(inner) / n, 0.25, 0.015);
  }
}

TEST(Orientation, EntryPointOfAVerticalRay) {
  crystaltest::ArithmeticTraps traps;
  IcerayState s = makeState(1, 0.5f);
  for (float z : {-1.0f, 1.0f}) {
    set3(s.rayst.av3, 0, 0, z);
    platform::Random rng;
    for (int i = 0; i < 100; ++i) {
      iceray::DrawEntryPoint(s, rng);
      EXPECT_EQ(s.walk.uvec[0], 1.0f);
      EXPECT_EQ(s.rayst.R1[2], 0.0f);
      EXPECT_NEAR(norm(s.walk.vvec), 1.0, 1e-7);
      EXPECT_NEAR(norm(s.rayst.R1), s.walk.rho, 1e-6);
    }
  }
}

}  // namespace
