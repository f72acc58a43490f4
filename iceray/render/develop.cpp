// Exposure, tone curve, gamut and encoding of a sky image.
#include "iceray/render/develop.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace iceray::render {

std::vector<double> linearRgb(const SkyImage& image) {
  const std::vector<double> r = image.radiance();
  const std::size_t n = static_cast<std::size_t>(image.geometry().pixelCount());
  std::vector<double> rgb(3 * n, 0.0);
  if (image.mode() == ColourMode::Grey) {
    for (std::size_t i = 0; i < n; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = r[i];
    return rgb;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3 c = clipNegative(solarXyzToLinearSrgb({r[3 * i], r[3 * i + 1], r[3 * i + 2]}));
    for (std::size_t j = 0; j < 3; ++j) rgb[3 * i + j] = c[j];
  }
  return rgb;
}

std::vector<bool> exposureMask(const SkyImage& image, const DevelopOptions& opt) {
  const ImageGeometry& g = image.geometry();
  const auto& omega = image.solidAngles();
  std::vector<bool> mask(omega.size());
  for (std::size_t i = 0; i < omega.size(); ++i) mask[i] = omega[i] > 0.0;
  if (!opt.hasSun) return mask;
  const double cosDisc = std::cos(kSunRadiusDeg * std::numbers::pi / 180.0);
  const double n = std::sqrt(double(opt.sun[0]) * opt.sun[0] + double(opt.sun[1]) * opt.sun[1] +
                             double(opt.sun[2]) * opt.sun[2]);
  if (!(n > 0.0)) return mask;
  const double s[3] = {opt.sun[0] / n, opt.sun[1] / n, opt.sun[2] / n};
  for (std::int32_t y = 0; y < g.height(); ++y) {
    for (std::int32_t x = 0; x < g.width(); ++x) {
      double u, v, d[3];
      g.chartPointAt(x + 0.5, y + 0.5, u, v);
      if (!g.directionAt(u, v, d)) continue;
      if (d[0] * s[0] + d[1] * s[1] + d[2] * s[2] >= cosDisc) mask[static_cast<std::size_t>(y * g.width() + x)] = false;
    }
  }
  // The pixel holding the sun's centre, when the disc is smaller than a pixel.
  const std::int32_t c = g.pixelOf(opt.sun);
  if (c >= 0) mask[static_cast<std::size_t>(c)] = false;
  return mask;
}

double exposureReference(const std::vector<double>& rgb, const std::vector<bool>& mask) {
  std::vector<double> lum;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if (!mask[i]) continue;
    const double y = luminance({rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]});
    if (y > 0.0) lum.push_back(y);
  }
  if (lum.empty()) return 0.0;
  const auto k = static_cast<std::size_t>(kExposurePercentile * static_cast<double>(lum.size() - 1));
  std::nth_element(lum.begin(), lum.begin() + static_cast<std::ptrdiff_t>(k), lum.end());
  return lum[k];
}

Developed develop(const SkyImage& image, const DevelopOptions& opt) {
  const ImageGeometry& g = image.geometry();
  const std::vector<double> rgb = linearRgb(image);
  Developed out;
  out.width = g.width();
  out.height = g.height();
  out.reference = exposureReference(rgb, exposureMask(image, opt));
  out.rgb.assign(rgb.size(), 0);
  if (!(out.reference > 0.0)) return out;
  const double k = opt.exposure / out.reference;
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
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
  return out;
}

LinearImage linearImage(const SkyImage& image, const DevelopOptions& opt) {
  const ImageGeometry& g = image.geometry();
  const std::vector<double> rgb = linearRgb(image);
  const std::vector<bool> mask = exposureMask(image, opt);
  LinearImage out;
  out.width = g.width();
  out.height = g.height();
  double top = 0.0;
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (mask[i]) top = std::max({top, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]});
  out.fullScale = top;
  out.rgb.assign(rgb.size(), 0);
  if (!(top > 0.0)) return out;
  for (std::size_t i = 0; i < rgb.size(); ++i)
    out.rgb[i] = static_cast<std::uint16_t>(std::lround(std::clamp(rgb[i] / top, 0.0, 1.0) * 65535.0));
  return out;
}

}  // namespace iceray::render
