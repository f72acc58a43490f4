// Developing a sky image for viewing: the radiance of each pixel, exposed automatically so that
// the brightest halo features sit near the top of the tone curve (times the user's exposure
// factor), through the tone curve with hue and saturation kept (tone.h) and encoded as 8-bit sRGB;
// and the linear radiance as 16-bit samples. The per-pixel steps run on bands of rows
// (rowbands.h), giving the same bytes for every thread count.
#pragma once

#include <cstdint>
#include <vector>

#include "iceray/render/skyimage.h"

namespace iceray::render {

constexpr double kSunRadiusDeg = 0.25;
// The automatic exposure's reference: the luminance above which the brightest pixels hold this
// share of the light (luminance times solid angle) outside the sun.
constexpr double kExposureLightShare = 0.10;

struct DevelopOptions {
  double exposure = 1.0;       // factor on the automatic exposure
  bool hasSun = false;         // exclude the sun's disc around `sun` from the exposure
  float sun[3] = {0, 1, 0};    // the sun's direction (lab frame), as a ray from it travels
  std::int32_t threads = 1;    // work on bands of rows on up to this many threads (same result)
  // The 8-bit exposure's mask (exposureMaskBytes with the margin sunMarginDeg), when it was made
  // beforehand (it depends on the geometry and the sun only): else develop makes it.
  const std::vector<std::uint8_t>* exposureMask = nullptr;
};

// Linear sRGB radiance per pixel (3 values; grey images have equal channels), gamut-clipped.
std::vector<double> linearRgb(const SkyImage& image, std::int32_t threads = 1);

// Pixels showing sky whose centre lies more than kSunRadiusDeg + marginDeg from the sun: with no
// margin those that set the linear image's scale; the 8-bit exposure leaves out every pixel the
// sun's disc may reach (a margin of a pixel's diagonal).
std::vector<bool> exposureMask(const SkyImage& image, const DevelopOptions& opt, double marginDeg = 0.0);
// The same, a byte a pixel (1: counts).
std::vector<std::uint8_t> exposureMaskBytes(const SkyImage& image, const DevelopOptions& opt, double marginDeg = 0.0);
// The same from the geometry and its pixel solid angles alone (while the rays are still traced).
std::vector<std::uint8_t> exposureMaskBytes(const ImageGeometry& g, const std::vector<double>& omega,
                                            const DevelopOptions& opt, double marginDeg = 0.0);
// The margin that keeps every pixel the sun's disc may reach out of the exposure: the diagonal of
// the image's largest pixel, in degrees.
double sunMarginDeg(const SkyImage& image);
double sunMarginDeg(const std::vector<double>& omega);

// The automatic exposure reference: the luminance above which the masked pixels hold
// kExposureLightShare of the masked pixels' light (luminance times solid angle); 0 when they
// have none. The tone curve takes a colour's brightness (tone.h) in units of it. A share of the light, not of the pixels: the reference follows the brightest
// features, however small, not the largest area of faint light.
double exposureReference(const std::vector<double>& rgb, const std::vector<double>& omega,
                         const std::vector<bool>& mask);

struct Developed {
  std::int32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // 8-bit sRGB, row after row
  double reference = 0.0;         // the exposure reference (rays per steradian, luminance)
};
// The 8-bit picture of an accumulated image under the given settings (the step a run ends with,
// and the one a server calls for a preview).
Developed develop(const SkyImage& image, const DevelopOptions& opt);
// The same for linear sRGB radiances rgb (3 a pixel, rays per steradian) of the image's geometry,
// exposed by the image's mask: a picture composed elsewhere (the image by path).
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
