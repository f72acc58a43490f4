// Colour: matching functions, white points, the sRGB matrix and curve, and the gamut.
#include <gtest/gtest.h>

#include <cmath>

#include "iceray/render/colour.h"
#include "iceray/render/wavelengths.h"

namespace {

using namespace iceray::render;

Vec3 chromaticity(const Vec3& xyz) {
  const double s = xyz[0] + xyz[1] + xyz[2];
  return {xyz[0] / s, xyz[1] / s, 0.0};
}

TEST(ColourMatch, TableValues) {
  const Vec3 c555 = colourMatch(555.0);
  EXPECT_DOUBLE_EQ(c555[1], 1.0);
  EXPECT_DOUBLE_EQ(c555[0], 0.5120501);
  const Vec3 c380 = colourMatch(380.0);
  EXPECT_DOUBLE_EQ(c380[2], 0.006450001);
  const Vec3 mid = colourMatch(452.5);  // halfway between 450 and 455 nm
  EXPECT_DOUBLE_EQ(mid[2], 0.5 * (1.77211 + 1.7441));
  EXPECT_EQ(colourMatch(379.0)[1], 0.0);
  EXPECT_EQ(colourMatch(781.0)[0], 0.0);
}

// An equal-energy spectrum is the white point E, x = y = 1/3.
TEST(ColourMatch, FlatSpectrumIsWhiteE) {
  Vec3 s{0, 0, 0};
  for (double nm = kMinWavelength; nm <= kMaxWavelength; nm += 0.5) {
    const Vec3 c = colourMatch(nm);
    for (int j = 0; j < 3; ++j) s[j] += c[j];
  }
  const Vec3 xy = chromaticity(s);
  EXPECT_NEAR(xy[0], 1.0 / 3.0, 0.001);
  EXPECT_NEAR(xy[1], 1.0 / 3.0, 0.001);
  // In sRGB (D65 white) E is a little warm: red above blue.
  const Vec3 rgb = xyzToLinearSrgb(s);
  EXPECT_GT(rgb[0], rgb[2]);
}

TEST(Srgb, D65IsWhite) {
  const Vec3 rgb = xyzToLinearSrgb({0.95047, 1.0, 1.08883});
  for (double c : rgb) EXPECT_NEAR(c, 1.0, 1e-3);
}

// The sun is near 5800 K; adapted to D65 it is neutral.
TEST(Srgb, SolarWhiteShowsNeutral) {
  const Vec3 xy = chromaticity(solarWhiteXyz());
  EXPECT_NEAR(xy[0], 0.330, 0.008);
  EXPECT_NEAR(xy[1], 0.340, 0.008);
  const Vec3 rgb = solarXyzToLinearSrgb(solarWhiteXyz());
  for (double c : rgb) EXPECT_NEAR(c, 1.0, 2e-3);
}

TEST(Srgb, SpectralHues) {
  struct Row {
    double nm;
    int strongest;
  };
  const Row rows[] = {{450, 2}, {470, 2}, {530, 1}, {550, 1}, {610, 0}, {650, 0}};
  for (const Row& r : rows) {
    const Vec3 c = clipNegative(solarXyzToLinearSrgb(colourMatch(r.nm)));
    for (int j = 0; j < 3; ++j) {
      EXPECT_GE(c[j], 0.0) << r.nm;
      if (j != r.strongest) {
        EXPECT_GT(c[r.strongest], c[j]) << r.nm;
      }
    }
  }
}

TEST(Srgb, ClipNegativeKeepsLuminance) {
  const Vec3 in{-0.2, 0.8, 0.3};
  const Vec3 out = clipNegative(in);
  EXPECT_NEAR(luminance(out), luminance(in), 1e-12);
  EXPECT_NEAR(std::min({out[0], out[1], out[2]}), 0.0, 1e-12);
  EXPECT_GT(out[1], out[2]);  // still green
  const Vec3 same = clipNegative({0.1, 0.2, 0.3});
  EXPECT_EQ(same[2], 0.3);
  const Vec3 dark = clipNegative({-0.5, 0.1, -0.1});
  for (double c : dark) EXPECT_EQ(c, 0.0);
}

TEST(Srgb, TransferCurve) {
  struct Row {
    double linear;
    int code;
  };
  const Row rows[] = {{0.0, 0}, {0.001, 3}, {0.0031308, 10}, {0.18, 118}, {0.5, 188}, {0.625, 207},
                      {1.0, 255}, {1.7, 255}, {-0.3, 0}};
  for (const Row& r : rows) EXPECT_EQ(srgbByte(r.linear), r.code) << r.linear;
  EXPECT_NEAR(srgbEncode(0.0031308), 12.92 * 0.0031308, 1e-12);
  EXPECT_NEAR(srgbEncode(0.0031309), 12.92 * 0.0031309, 1e-6);  // the two pieces meet
}

}  // namespace
