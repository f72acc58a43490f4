// The tone curve and the mapping of colours through it: faint light stays faint, the reference
// sits high on the scale, white is reached; hue and saturation survive up to white.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "iceray/render/tone.h"

namespace {

using namespace iceray::render;

TEST(ToneCurve, ToeShoulderAndWhite) {
  EXPECT_EQ(toneCurve(0.0), 0.0);
  EXPECT_EQ(toneCurve(-1.0), 0.0);
  EXPECT_DOUBLE_EQ(toneCurve(kToneWhite), 1.0);
  EXPECT_EQ(toneCurve(10.0 * kToneWhite), 1.0);
  // The toe: light falls off as its square, so a twentieth of the reference shows at about a
  // 160th of the reference's level, and much fainter light next to black.
  EXPECT_NEAR(toneCurve(0.05) / toneCurve(1.0), 1.0 / 157.0, 1e-4);
  EXPECT_NEAR(toneCurve(1e-3) / (1e-3 * 1e-3), 1.0 / (0.64 * 16.0 / 16.64), 1e-3);
  // The reference high on the scale, twice it higher, with room left to white.
  EXPECT_NEAR(toneCurve(1.0), 0.6341, 1e-4);
  EXPECT_EQ(srgbByte(toneCurve(1.0)), 208);
  EXPECT_EQ(srgbByte(toneCurve(2.0)), 243);
  double last = 0.0;
  for (double x = 0.01; x < kToneWhite; x += 0.01) {
    EXPECT_GT(toneCurve(x), last) << x;
    last = toneCurve(x);
  }
}

double hueDeg(const Vec3& c) {
  const double h = std::atan2(std::sqrt(3.0) * (c[1] - c[2]), 2.0 * c[0] - c[1] - c[2]) * 180.0 / 3.14159265358979;
  return h < 0.0 ? h + 360.0 : h;
}
double saturation(const Vec3& c) {
  const double hi = std::max({c[0], c[1], c[2]}), lo = std::min({c[0], c[1], c[2]});
  return hi > 0.0 ? (hi - lo) / hi : 0.0;
}

// A colour keeps its hue and saturation through the curve at every exposure, bright ones too: a
// yellow stays yellow (not pale, not olive) where a mix towards white would pale it; no
// component leaves [0, 1]; its brightness follows the curve, saturated blue as much as white;
// greys stay grey; black stays black.
TEST(ToneMap, HueAndSaturationKeptUpToWhite) {
  struct Row {
    const char* name;
    Vec3 rgb;
  };
  const Row rows[] = {{"yellow", {0.70, 1.0, 0.0}}, {"red", {1.0, 0.08, 0.02}},  {"cyan", {0.0, 0.8, 1.0}},
                      {"blue", {0.1, 0.2, 1.0}},    {"bluish white", {0.8, 0.9, 1.0}}};
  for (const Row& r : rows) {
    for (double e : {0.01, 0.3, 1.0, 3.0, 30.0, 3000.0}) {
      SCOPED_TRACE(std::string(r.name) + " at " + std::to_string(e));
      const Vec3 in = {r.rgb[0] * e, r.rgb[1] * e, r.rgb[2] * e};
      const Vec3 out = toneMap(in);
      for (double c : out) {
        EXPECT_GE(c, 0.0);
        EXPECT_LE(c, 1.0);
      }
      EXPECT_NEAR(hueDeg(out), hueDeg(r.rgb), 1e-6);
      EXPECT_NEAR(saturation(out), saturation(r.rgb), 1e-9);
    }
  }
  // Past white, the brightest colour of its chromaticity in the gamut.
  const Vec3 y = toneMap({70.0, 100.0, 0.0});
  EXPECT_DOUBLE_EQ(y[1], 1.0);
  EXPECT_NEAR(y[0], 0.70, 1e-12);
  EXPECT_EQ(y[2], 0.0);
  for (const Vec3& c : {Vec3{0.35, 0.5, 0.0}, Vec3{0.02, 0.05, 1.3}, Vec3{0.3, 0.3, 0.3}})
    EXPECT_NEAR(brightness(toneMap(c)), toneCurve(brightness(c)), 1e-12);
  const Vec3 grey = toneMap({2.0, 2.0, 2.0});
  EXPECT_DOUBLE_EQ(grey[0], toneCurve(2.0));
  EXPECT_DOUBLE_EQ(grey[1], grey[0]);
  EXPECT_DOUBLE_EQ(grey[2], grey[0]);
  EXPECT_EQ(toneMap({0.0, 0.0, 0.0}), (Vec3{0.0, 0.0, 0.0}));
}

}  // namespace
