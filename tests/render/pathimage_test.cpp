// The image by path: per-class counts in tiles, the ranking by the light outside the sun, the
// composition in hues and grey, the legend.
#include "iceray/render/pathimage.h"

#include <gtest/gtest.h>

#include <cmath>

namespace iceray::render {
namespace {

ImageGeometry geometry() {
  ImageSettings s;
  s.width = 300;
  s.height = 240;
  return *ImageGeometry::make(s);
}

TEST(PathImage, CountsRanksAndComposes) {
  const ImageGeometry g = geometry();
  PathImage img(g);
  const float sun[3] = {0.02f, 0.9998f, 0.0f};  // off the view axis, where nothing is shown
  const std::int32_t sunPixel = g.pixelOf(sun);
  ASSERT_GE(sunPixel, 0);
  // Class 0: many rays on the sun's pixel (undeviated light); class 1: a bright spot; class 2: a
  // faint one; -1: past the census's cap; 300: beyond the classes with images.
  for (int i = 0; i < 500; ++i) img.add(0, sunPixel);
  for (int i = 0; i < 200; ++i) img.add(1, 150 * 300 + 200);
  for (int i = 0; i < 50; ++i) img.add(2, 200 * 300 + 100);
  for (int i = 0; i < 30; ++i) img.add(-1, 200 * 300 + 100);
  for (int i = 0; i < 20; ++i) img.add(300, 100 * 300 + 150);
  img.setSolidAngles(g.pixelSolidAngles());
  EXPECT_EQ(img.rays(), 800u);
  EXPECT_EQ(img.classRays(0), 500u);
  EXPECT_EQ(img.classRays(1), 200u);
  EXPECT_EQ(img.classRays(300), 0u);

  DevelopOptions opt;
  opt.hasSun = true;
  for (int k = 0; k < 3; ++k) opt.sun[k] = sun[k];
  img.countHaloLight(opt);
  EXPECT_EQ(img.haloRays(), 300u);  // all but the sun's
  EXPECT_EQ(img.classHaloRays(0), 0u);
  EXPECT_EQ(img.classHaloRays(1), 200u);
  const std::vector<std::int32_t> top = img.brightest(2);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0], 1);
  EXPECT_EQ(top[1], 2);

  opt.exposure = 0.05;  // the bright pixel would turn white
  const Developed d = img.develop({1}, {"3-5"}, opt);
  ASSERT_EQ(d.width, 300);
  ASSERT_EQ(d.rgb.size(), 3u * 300 * 240);
  auto px = [&](int x, int y, int c) { return d.rgb[3 * (static_cast<std::size_t>(y) * 300 + x) + c]; };
  // Class 1 in the first hue (red), class 2 and the rest grey; the legend darkens the top left.
  EXPECT_GT(px(200, 150, 0), 2 * px(200, 150, 1));
  EXPECT_EQ(px(100, 200, 0), px(100, 200, 1));
  EXPECT_EQ(px(100, 200, 1), px(100, 200, 2));
  EXPECT_GT(px(100, 200, 0), 0);
  int legend = 0;
  for (int y = 8; y < 24; ++y)
    for (int x = 0; x < 100; ++x) legend += px(x, y, 0) > 200 ? 1 : 0;  // the heading's glyphs
  EXPECT_GT(legend, 50);
}

TEST(PathImage, HuesHaveUnitLuminanceAndDiffer) {
  for (int i = 0; i < PathImage::kMaxHues; ++i) {
    const Vec3 h = PathImage::hue(i);
    EXPECT_NEAR(luminance(h), 1.0, 1e-12);
    for (int j = 0; j < i; ++j) {
      const Vec3 o = PathImage::hue(j);
      EXPECT_GT(std::fabs(h[0] - o[0]) + std::fabs(h[1] - o[1]) + std::fabs(h[2] - o[2]), 0.2) << i << " " << j;
    }
  }
}

TEST(PathImage, TextIsDrawnInTheGlyphsPixels) {
  std::vector<std::uint8_t> rgb(3 * 40 * 20, 0);
  const std::uint8_t white[3] = {255, 255, 255};
  drawText(rgb, 40, 20, 2, 2, "1-3", 1, white);
  int lit = 0;
  for (std::size_t i = 0; i < rgb.size(); i += 3) lit += rgb[i] == 255 ? 1 : 0;
  EXPECT_GT(lit, 10);
  EXPECT_LT(lit, 3 * 8 * 16);
  // Clipped at the edges without writing outside.
  drawText(rgb, 40, 20, 36, 15, "888", 2, white);
}

}  // namespace
}  // namespace iceray::render
