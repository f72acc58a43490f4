// Accumulation, block merging, exposure and colour of developed sky images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "blackbox/run_program.h"
#include "iceray/render/develop.h"
#include "iceray/render/pngfile.h"
#include "iceray/render/skyimage.h"
#include "iceray/render/tone.h"
#include "iceray/render/wavelengths.h"

namespace {

using namespace iceray::render;

ImageGeometry geometry(const ImageSettings& s) { return *ImageGeometry::make(s); }

ImageSettings small(Projection p = Projection::Equidistant, std::int32_t h = 64) {
  ImageSettings s;
  s.projection = p;
  s.height = h;
  return s;
}

struct Stream {
  std::mt19937_64 gen;
  explicit Stream(std::uint64_t seed) : gen(seed) {}
  double operator()() { return static_cast<double>(gen() >> 11) * 0x1.0p-53; }
  // A direction within `capDeg` of +y.
  void direction(float d[3], double capDeg = 90.0) {
    const double cmin = std::cos(capDeg * std::numbers::pi / 180.0);
    const double y = cmin + (1.0 - cmin) * (*this)(), phi = 2.0 * std::numbers::pi * (*this)();
    const double r = std::sqrt(1.0 - y * y);
    d[0] = static_cast<float>(r * std::cos(phi));
    d[1] = static_cast<float>(y);
    d[2] = static_cast<float>(r * std::sin(phi));
  }
};

TEST(SkyImage, CountsTheRaysItShows) {
  const auto g = geometry(small());
  SkyImage img(g, ColourMode::Grey);
  const float up[3] = {0.0f, std::cos(0.3f), -std::sin(0.3f)};
  const float behind[3] = {0.0f, -1.0f, 0.0f};
  img.add(up);
  img.add(up);
  img.add(behind);
  EXPECT_EQ(img.rays(), 2u);
  EXPECT_EQ(img.count(g.pixelOf(up)), 2u);
  EXPECT_EQ(img.xyz(g.pixelOf(up))[1], 0.0);
}

TEST(SkyImage, SpectralWeights) {
  EXPECT_EQ(xyzWeights(555.0f).y, 16777216u);  // y-bar = 1
  EXPECT_EQ(xyzWeights(650.0f).z, 0u);
  EXPECT_EQ(xyzWeights(300.0f).x, 0u);
  const auto g = geometry(small());
  SkyImage img(g, ColourMode::Spectral);
  const float up[3] = {0.0f, std::cos(0.3f), -std::sin(0.3f)};
  img.add(up, 555.0f);
  img.add(up, 600.0f);
  const Vec3 xyz = img.xyz(g.pixelOf(up));
  EXPECT_NEAR(xyz[0], 0.5120501 + 1.0622, 1e-6);
  EXPECT_NEAR(xyz[1], 1.0 + 0.631, 1e-6);
  // Radiance is the sum over the pixel's solid angle.
  const auto r = img.radiance();
  const auto px = static_cast<std::size_t>(g.pixelOf(up));
  EXPECT_NEAR(r[3 * px + 1], (1.0 + 0.631) / img.solidAngles()[px], 1e-3);
}

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Blocks merged in block order, in reverse, shuffled, or first into per-worker images: the same
// sums and the same PNG bytes.
TEST(SkyImage, MergeOrderDoesNotMatter) {
  const auto g = geometry(small(Projection::Equidistant, 96));
  constexpr int kBlocks = 12, kRays = 5000;
  std::vector<ImageBlock> blocks(kBlocks);
  for (int b = 0; b < kBlocks; ++b) {
    Stream s(1000 + static_cast<std::uint64_t>(b));
    blocks[b].reserve(kRays);
    for (int i = 0; i < kRays; ++i) {
      float d[3];
      s.direction(d, 40.0);
      blocks[b].add(g, d, static_cast<float>(sampleSolarWavelength(s())));
    }
  }
  std::vector<int> order(kBlocks);
  for (int i = 0; i < kBlocks; ++i) order[i] = i;
  blackbox::ScratchDir dir;
  std::vector<std::vector<std::uint8_t>> files;
  std::vector<SkyImage> images;
  for (int variant = 0; variant < 4; ++variant) {
    SkyImage img(g, ColourMode::Spectral);
    if (variant == 1) std::reverse(order.begin(), order.end());
    if (variant == 2) std::shuffle(order.begin(), order.end(), std::mt19937(5));
    if (variant == 3) {  // three workers, each with its own image
      SkyImage w[3] = {SkyImage(g, ColourMode::Spectral), SkyImage(g, ColourMode::Spectral),
                       SkyImage(g, ColourMode::Spectral)};
      for (int b = 0; b < kBlocks; ++b) w[(b * 7) % 3].merge(blocks[b]);
      img.merge(w[2]);
      img.merge(w[0]);
      img.merge(w[1]);
    } else {
      for (int b : order) img.merge(blocks[b]);
    }
    const Developed dev = develop(img, {});
    const std::string name = "v" + std::to_string(variant) + ".png";
    ASSERT_TRUE(writeSrgbPng((dir / name).string(), dev.width, dev.height, dev.rgb).ok);
    files.push_back(fileBytes(dir / name));
    images.push_back(std::move(img));
  }
  for (int v = 1; v < 4; ++v) {
    EXPECT_EQ(files[v], files[0]) << "variant " << v;
    EXPECT_EQ(images[v].rays(), images[0].rays());
    EXPECT_EQ(images[v].radiance(), images[0].radiance());
  }
  EXPECT_GT(images[0].rays(), 50000u);
}

// A sky of one radiance develops to the tone curve's level at the reference, whatever the pixels'
// solid angles; the exposure factor scales it.
TEST(Develop, UniformRadianceExposure) {
  for (Projection p : {Projection::Equidistant, Projection::Stereographic}) {
    const auto g = geometry(small(p, 48));
    SkyImage img(g, ColourMode::Grey);
    const auto& omega = img.solidAngles();
    // Counts proportional to the solid angle: 1e6 rays per steradian.
    for (std::int32_t i = 0; i < g.pixelCount(); ++i) {
      const auto n = static_cast<int>(std::lround(omega[static_cast<std::size_t>(i)] * 1e6));
      for (int k = 0; k < n; ++k) img.addPixel(i);
    }
    const Developed d1 = develop(img, {});
    EXPECT_NEAR(d1.reference, 1e6, 1e6 * 0.01);
    const std::size_t mid = 3 * static_cast<std::size_t>(24 * g.width() + g.width() / 2);
    EXPECT_NEAR(d1.rgb[mid], 208, 1);  // tone(1) = 0.634 -> sRGB 208
    EXPECT_EQ(d1.rgb[mid], d1.rgb[mid + 1]);
    EXPECT_EQ(d1.rgb[mid], d1.rgb[mid + 2]);
    EXPECT_EQ(d1.rgb[0], 0);  // the corner shows no sky
    DevelopOptions twice;
    twice.exposure = 2.0;
    EXPECT_NEAR(develop(img, twice).rgb[mid], 243, 1);  // tone(2) = 0.897
    DevelopOptions white;
    white.exposure = kToneWhite;
    EXPECT_EQ(develop(img, white).rgb[mid], 255);  // tone(4) = 1
    DevelopOptions half;
    half.exposure = 0.5;
    EXPECT_LT(develop(img, half).rgb[mid], 208);
  }
}

// The sun's disc does not count for the exposure: its pixels are left out (for the 8-bit picture
// also every pixel the disc may reach, a pixel's diagonal further), and a blinding sun does not
// darken the sky around it.
TEST(Develop, SunDiscLeftOutOfTheExposure) {
  ImageSettings s;
  s.projection = Projection::Gnomonic;
  s.velev = 20.0f;
  s.vmax = s.umax = static_cast<float>(std::tan(2.0 * std::numbers::pi / 180.0));
  s.umin = s.vmin = -s.vmax;
  s.height = 200;  // 0.02 deg per pixel: the disc is 12.5 pixels in radius
  const auto g = geometry(s);
  SkyImage img(g, ColourMode::Grey);
  DevelopOptions opt;
  opt.hasSun = true;
  const float e = 20.0f * static_cast<float>(std::numbers::pi) / 180.0f;
  opt.sun[0] = 0.0f;
  opt.sun[1] = std::cos(e);
  opt.sun[2] = -std::sin(e);
  const auto mask = exposureMask(img, opt);
  const auto excluded = std::count(mask.begin(), mask.end(), false);
  EXPECT_NEAR(static_cast<double>(excluded), std::numbers::pi * 12.5 * 12.5, 40.0);
  const double margin = sunMarginDeg(img);
  EXPECT_NEAR(margin, 0.02 * std::sqrt(2.0), 0.001);
  const auto wide = exposureMask(img, opt, margin);
  const double r = 12.5 * (1.0 + margin / kSunRadiusDeg);
  EXPECT_NEAR(static_cast<double>(std::count(wide.begin(), wide.end(), false)), std::numbers::pi * r * r, 40.0);
  // Sky of 100 rays a pixel, 10000 in each pixel of the disc, and 20000 in the ring of pixels
  // just outside it that the disc's edge reaches.
  for (std::int32_t i = 0; i < g.pixelCount(); ++i) {
    const auto k = static_cast<std::size_t>(i);
    const int n = !mask[k] ? 10000 : !wide[k] ? 20000 : 100;
    for (int j = 0; j < n; ++j) img.addPixel(i);
  }
  const Developed d = develop(img, opt);
  const std::size_t corner = 3 * static_cast<std::size_t>(5 * g.width() + 5);
  EXPECT_NEAR(d.rgb[corner], 208, 2);
  const std::size_t centre = 3 * static_cast<std::size_t>(100 * g.width() + 100);
  EXPECT_EQ(d.rgb[centre], 255);
}

// Spectral colours: short wavelengths blue, long ones red, sunlight as it comes neutral.
TEST(Develop, SpectralColours) {
  const auto g = geometry(small(Projection::Equidistant, 32));
  SkyImage img(g, ColourMode::Spectral);
  const std::int32_t blue = 16 * 32 + 8, red = 16 * 32 + 24, white = 8 * 32 + 16;
  Stream s(77);
  for (int k = 0; k < 20000; ++k) {
    img.addPixel(blue, 460.0f);
    img.addPixel(red, 640.0f);
    img.addPixel(white, static_cast<float>(sampleSolarWavelength(s())));
  }
  const Developed d = develop(img, {});
  const auto at = [&](std::int32_t px, int c) { return d.rgb[3 * static_cast<std::size_t>(px) + static_cast<std::size_t>(c)]; };
  EXPECT_GT(at(blue, 2), at(blue, 0));
  EXPECT_GT(at(blue, 2), at(blue, 1));
  EXPECT_GT(at(red, 0), at(red, 1));
  EXPECT_GT(at(red, 0), at(red, 2));
  EXPECT_NEAR(at(white, 0), at(white, 1), 4);
  EXPECT_NEAR(at(white, 2), at(white, 1), 4);
  EXPECT_GT(at(white, 1), 100);
}

// The exposure reference follows the share of the light, not of the pixels: a small bright
// feature holding a tenth of the light or more sets it, however many faint pixels there are;
// below that share the faint light sets it. Solid angles weigh the light.
TEST(Develop, ExposureReferenceIsALightShare) {
  struct Row {
    const char* name;
    int bright, faint;          // pixels of luminance 100 and 1
    double brightOmega;         // solid angle of a bright pixel (a faint one: 1)
    double reference;
  };
  const Row rows[] = {{"feature holds a third of the light", 1, 200, 1.0, 100.0},
                      {"feature holds just over a tenth", 10, 8900, 1.0, 100.0},
                      {"feature holds a twentieth", 1, 1900, 1.0, 1.0},
                      {"small pixels hold less light", 1, 200, 0.01, 1.0},
                      {"no faint light", 3, 0, 1.0, 100.0}};
  for (const Row& r : rows) {
    std::vector<double> rgb, omega;
    for (int i = 0; i < r.bright + r.faint; ++i) {
      const double y = i < r.bright ? 100.0 : 1.0;
      rgb.insert(rgb.end(), {y, y, y});
      omega.push_back(i < r.bright ? r.brightOmega : 1.0);
    }
    // Unlit and masked pixels do not count.
    rgb.insert(rgb.end(), {0.0, 0.0, 0.0, 1e9, 1e9, 1e9});
    omega.insert(omega.end(), {1.0, 1.0});
    std::vector<bool> mask(omega.size(), true);
    mask.back() = false;
    EXPECT_DOUBLE_EQ(exposureReference(rgb, omega, mask), r.reference) << r.name;
  }
  EXPECT_EQ(exposureReference({0.0, 0.0, 0.0}, {1.0}, {true}), 0.0);
}

TEST(Develop, EmptyImageIsBlack) {
  const auto g = geometry(small());
  SkyImage img(g, ColourMode::Grey);
  const Developed d = develop(img, {});
  EXPECT_EQ(d.reference, 0.0);
  EXPECT_TRUE(std::all_of(d.rgb.begin(), d.rgb.end(), [](std::uint8_t c) { return c == 0; }));
  EXPECT_EQ(linearImage(img, {}).fullScale, 0.0);
}

TEST(Develop, LinearImageScale) {
  const auto g = geometry(small(Projection::EqualArea, 32));  // every whole pixel the same solid angle
  SkyImage img(g, ColourMode::Grey);
  const std::int32_t a = 16 * 32 + 16, b = 16 * 32 + 17;
  for (int k = 0; k < 400; ++k) img.addPixel(a);
  for (int k = 0; k < 100; ++k) img.addPixel(b);
  const LinearImage lin = linearImage(img, {});
  EXPECT_EQ(lin.rgb[3 * static_cast<std::size_t>(a)], 65535);
  EXPECT_EQ(lin.rgb[3 * static_cast<std::size_t>(b)], 16384);  // a quarter, linear
  EXPECT_NEAR(lin.fullScale, 400.0 / img.solidAngles()[static_cast<std::size_t>(a)], 1e-6);
}

}  // namespace
