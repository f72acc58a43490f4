// Exposure, tone curve, gamut and encoding of a sky image.
#include "iceray/render/develop.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "iceray/render/rowbands.h"

namespace iceray::render {

namespace {

// Pixels [i0, i1) of linearRgb into rgb.
void linearRgbOf(const SkyImage& image, std::size_t i0, std::size_t i1, double* rgb) {
  const std::vector<double>& omega = image.solidAngles();
  if (image.mode() == ColourMode::Grey) {
    for (std::size_t i = i0; i < i1; ++i) {
      const double r = omega[i] > 0.0 ? static_cast<double>(image.count(static_cast<std::int32_t>(i))) / omega[i] : 0.0;
      rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = r;
    }
    return;
  }
  for (std::size_t i = i0; i < i1; ++i) {
    Vec3 r = {0.0, 0.0, 0.0};
    if (omega[i] > 0.0) {
      const Vec3 xyz = image.xyz(static_cast<std::int32_t>(i));
      for (std::size_t j = 0; j < 3; ++j) r[j] = xyz[j] / omega[i];
    }
    const Vec3 c = clipNegative(solarXyzToLinearSrgb(r));
    for (std::size_t j = 0; j < 3; ++j) rgb[3 * i + j] = c[j];
  }
}

// The index of the first pixel of row y.
std::size_t firstPixel(const SkyImage& image, std::int32_t y) {
  return static_cast<std::size_t>(y) * static_cast<std::size_t>(image.geometry().width());
}

}  // namespace

std::vector<double> linearRgb(const SkyImage& image, std::int32_t threads) {
  const std::size_t n = static_cast<std::size_t>(image.geometry().pixelCount());
  std::vector<double> rgb(3 * n, 0.0);
  image.solidAngles();  // computed once, before the bands read them
  forRowBands(image.geometry().height(), threads, [&](std::int32_t, std::int32_t y0, std::int32_t y1) {
    linearRgbOf(image, firstPixel(image, y0), firstPixel(image, y1), rgb.data());
  });
  return rgb;
}

std::vector<std::uint8_t> exposureMaskBytes(const SkyImage& image, const DevelopOptions& opt) {
  return maskOutsideSun(image, opt, kSunRadiusDeg);
}

std::vector<std::uint8_t> maskOutsideSun(const SkyImage& image, const DevelopOptions& opt, double radiusDeg) {
  const ImageGeometry& g = image.geometry();
  const auto& omega = image.solidAngles();
  std::vector<std::uint8_t> mask(omega.size());
  const double cosDisc = std::cos(radiusDeg * std::numbers::pi / 180.0);
  const double n = std::sqrt(double(opt.sun[0]) * opt.sun[0] + double(opt.sun[1]) * opt.sun[1] +
                             double(opt.sun[2]) * opt.sun[2]);
  const bool sun = opt.hasSun && n > 0.0;
  double s[3] = {0.0, 0.0, 0.0};
  if (sun)  // (the run traps division by zero)
    for (int j = 0; j < 3; ++j) s[j] = opt.sun[j] / n;
  forRowBands(g.height(), opt.threads, [&](std::int32_t, std::int32_t y0, std::int32_t y1) {
    for (std::int32_t y = y0; y < y1; ++y) {
      for (std::int32_t x = 0; x < g.width(); ++x) {
        const auto i = static_cast<std::size_t>(y * g.width() + x);
        mask[i] = omega[i] > 0.0 ? 1 : 0;
        if (!sun) continue;
        double u, v, d[3];
        g.chartPointAt(x + 0.5, y + 0.5, u, v);
        if (!g.directionAt(u, v, d)) continue;
        if (d[0] * s[0] + d[1] * s[1] + d[2] * s[2] >= cosDisc) mask[i] = 0;
      }
    }
  });
  // The pixel holding the sun's centre, when the disc is smaller than a pixel.
  if (sun) {
    const std::int32_t c = g.pixelOf(opt.sun);
    if (c >= 0) mask[static_cast<std::size_t>(c)] = 0;
  }
  return mask;
}

std::vector<bool> exposureMask(const SkyImage& image, const DevelopOptions& opt) {
  const std::vector<std::uint8_t> bytes = exposureMaskBytes(image, opt);
  return std::vector<bool>(bytes.begin(), bytes.end());
}

namespace {

// The kExposurePercentile value of the luminances (any order); 0 when there are none.
double percentileOf(std::vector<double>& lum) {
  if (lum.empty()) return 0.0;
  const auto k = static_cast<std::size_t>(kExposurePercentile * static_cast<double>(lum.size() - 1));
  std::nth_element(lum.begin(), lum.begin() + static_cast<std::ptrdiff_t>(k), lum.end());
  return lum[k];
}

}  // namespace

double exposureReference(const std::vector<double>& rgb, const std::vector<bool>& mask) {
  std::vector<double> lum;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if (!mask[i]) continue;
    const double y = luminance({rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]});
    if (y > 0.0) lum.push_back(y);
  }
  return percentileOf(lum);
}

namespace {

// The exposed, tone-mapped and encoded image of the linear colours rgb (3 a pixel) whose exposure
// reference is `reference`.
Developed toneMapped(const ImageGeometry& g, const double* rgb, double reference, const DevelopOptions& opt) {
  const std::size_t n = static_cast<std::size_t>(g.pixelCount());
  const auto rowStart = [&](std::int32_t y) { return static_cast<std::size_t>(y) * static_cast<std::size_t>(g.width()); };
  Developed out;
  out.width = g.width();
  out.height = g.height();
  out.reference = reference;
  out.rgb.assign(3 * n, 0);
  if (!(out.reference > 0.0)) return out;
  const double k = opt.exposure / out.reference;
  forRowBands(g.height(), opt.threads, [&](std::int32_t, std::int32_t y0, std::int32_t y1) {
    for (std::size_t i = 3 * rowStart(y0); i < 3 * rowStart(y1); i += 3) {
      Vec3 c = {rgb[i] * k, rgb[i + 1] * k, rgb[i + 2] * k};
      const double y = luminance(c);
      if (!(y > 0.0)) continue;
      // Tone-map the luminance and scale the colour with it (the hue stays).
      const double yd = std::min(1.0, toneCurve(y));
      for (double& x : c) x *= yd / y;
      // A component above 1: mix towards white at the same luminance until it fits.
      const double hi = std::max({c[0], c[1], c[2]});
      if (hi > 1.0) {
        const double t = (1.0 - yd) / (hi - yd);
        for (double& x : c) x = yd + t * (x - yd);
      }
      for (std::size_t j = 0; j < 3; ++j) out.rgb[i + j] = srgbByte(c[j]);
    }
  });
  return out;
}

}  // namespace

Developed developRgb(const SkyImage& image, const std::vector<double>& rgb, const DevelopOptions& opt) {
  const std::vector<bool> mask = exposureMask(image, opt);
  return toneMapped(image.geometry(), rgb.data(), exposureReference(rgb, mask), opt);
}

Developed develop(const SkyImage& image, const DevelopOptions& opt) {
  const ImageGeometry& g = image.geometry();
  const std::vector<std::uint8_t> mask = exposureMaskBytes(image, opt);
  const std::size_t n = static_cast<std::size_t>(g.pixelCount());
  // Not zeroed: the bands write every pixel (and fault the pages in on their threads).
  const std::unique_ptr<double[]> rgb(new double[3 * n]);
  // Each band: its pixels' linear colour and the luminances that count for the exposure. The
  // percentile is a value, the same whatever order the luminances come in.
  std::vector<std::vector<double>> bandLum(static_cast<std::size_t>(rowBandCount(g.height())));
  forRowBands(g.height(), opt.threads, [&](std::int32_t band, std::int32_t y0, std::int32_t y1) {
    const std::size_t i0 = firstPixel(image, y0), i1 = firstPixel(image, y1);
    linearRgbOf(image, i0, i1, rgb.get());
    std::vector<double>& lum = bandLum[static_cast<std::size_t>(band)];
    for (std::size_t i = i0; i < i1; ++i) {
      if (mask[i] == 0) continue;
      const double y = luminance({rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]});
      if (y > 0.0) lum.push_back(y);
    }
  });
  std::vector<double> lum;
  for (auto& b : bandLum) lum.insert(lum.end(), b.begin(), b.end());
  return toneMapped(g, rgb.get(), percentileOf(lum), opt);
}

LinearImage linearImage(const SkyImage& image, const DevelopOptions& opt) {
  const ImageGeometry& g = image.geometry();
  const std::vector<double> rgb = linearRgb(image, opt.threads);
  const std::vector<std::uint8_t> mask = exposureMaskBytes(image, opt);
  LinearImage out;
  out.width = g.width();
  out.height = g.height();
  double top = 0.0;
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (mask[i]) top = std::max({top, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]});
  out.fullScale = top;
  out.rgb.assign(rgb.size(), 0);
  if (!(top > 0.0)) return out;
  forRowBands(g.height(), opt.threads, [&](std::int32_t, std::int32_t y0, std::int32_t y1) {
    for (std::size_t i = 3 * firstPixel(image, y0); i < 3 * firstPixel(image, y1); ++i)
      out.rgb[i] = static_cast<std::uint16_t>(std::lround(std::clamp(rgb[i] / top, 0.0, 1.0) * 65535.0));
  });
  return out;
}

}  // namespace iceray::render
