// Developing a sky image for viewing: the radiance of each pixel, exposed automatically so that a
// high percentile of the sky outside the sun's disc sits on a fixed level of the tone curve (times
// the user's exposure factor), compressed by the tone curve with its hue kept, brought into the
// sRGB gamut and encoded as 8-bit sRGB; and the linear radiance as 16-bit samples. The per-pixel
// steps run on bands of rows (rowbands.h), giving the same bytes for every thread count.
#pragma once

#include <cstdint>
#include <vector>

#include "iceray/render/skyimage.h"

namespace iceray::render {

constexpr double kSunRadiusDeg = 0.25;
constexpr double kExposurePercentile = 0.995;

struct DevelopOptions {
  double exposure = 1.0;       // factor on the automatic exposure
  bool hasSun = false;         // exclude the sun's disc around `sun` from the exposure
  float sun[3] = {0, 1, 0};    // the sun's direction (lab frame), as a ray from it travels
  std::int32_t threads = 1;    // work on bands of rows on up to this many threads (same result)
};

// Linear sRGB radiance per pixel (3 values; grey images have equal channels), gamut-clipped.
std::vector<double> linearRgb(const SkyImage& image, std::int32_t threads = 1);

// Pixels that count for the exposure: showing sky, and outside the sun's disc.
std::vector<bool> exposureMask(const SkyImage& image, const DevelopOptions& opt);
// The same, a byte a pixel (1: counts).
std::vector<std::uint8_t> exposureMaskBytes(const SkyImage& image, const DevelopOptions& opt);
// The same with a disc of radiusDeg around the sun left out.
std::vector<std::uint8_t> maskOutsideSun(const SkyImage& image, const DevelopOptions& opt, double radiusDeg);

// The automatic exposure reference: the kExposurePercentile luminance among the masked pixels
// with light; 0 when no such pixel has any.
double exposureReference(const std::vector<double>& rgb, const std::vector<bool>& mask);

struct Developed {
  std::int32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // 8-bit sRGB, row after row
  double reference = 0.0;         // the exposure reference (rays per steradian, luminance)
};
Developed develop(const SkyImage& image, const DevelopOptions& opt);
// The same for linear sRGB radiances rgb (3 a pixel, rays per steradian) of the image's geometry,
// exposed by the image's mask: an image composed elsewhere (the image by path).
Developed developRgb(const SkyImage& image, const std::vector<double>& rgb, const DevelopOptions& opt);

struct LinearImage {
  std::int32_t width = 0, height = 0;
  std::vector<std::uint16_t> rgb;  // linear sRGB, 65535 at `fullScale`
  double fullScale = 0.0;          // radiance (rays per steradian) of the code 65535
};
// The linear radiance, scaled so that the brightest masked pixel is 65535 (brighter ones, the
// sun's disc, clip).
LinearImage linearImage(const SkyImage& image, const DevelopOptions& opt);

}  // namespace iceray::render
