// Exposure, tone curve, gamut and encoding of a sky image.
#include "iceray/render/develop.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "iceray/render/rowbands.h"
#include "iceray/render/tone.h"

namespace iceray::render {

namespace {

// The linear colour of pixel i: its radiance (grey), or its XYZ radiance in linear sRGB with
// negative parts clipped (spectral). A pure function of the sums, so the developers compute it
// twice (once for the exposure, once for the bytes) rather than keep 24 bytes a pixel.
Vec3 linearRgbAt(const SkyImage& image, const std::vector<double>& omega, std::size_t i) {
  if (image.mode() == ColourMode::Grey) {
    const double r = omega[i] > 0.0 ? static_cast<double>(image.count(static_cast<std::int32_t>(i))) / omega[i] : 0.0;
    return {r, r, r};
  }
  Vec3 r = {0.0, 0.0, 0.0};
  if (omega[i] > 0.0) {
    const Vec3 xyz = image.xyz(static_cast<std::int32_t>(i));
    for (std::size_t j = 0; j < 3; ++j) r[j] = xyz[j] / omega[i];
  }
  return clipNegative(solarXyzToLinearSrgb(r));
}

// Pixels [i0, i1) of linearRgb into rgb.
void linearRgbOf(const SkyImage& image, std::size_t i0, std::size_t i1, double* rgb) {
  const std::vector<double>& omega = image.solidAngles();
  for (std::size_t i = i0; i < i1; ++i) {
    const Vec3 c = linearRgbAt(image, omega, i);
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

std::vector<std::uint8_t> exposureMaskBytes(const SkyImage& image, const DevelopOptions& opt, double marginDeg) {
  return exposureMaskBytes(image.geometry(), image.solidAngles(), opt, marginDeg);
}

std::vector<std::uint8_t> exposureMaskBytes(const ImageGeometry& g, const std::vector<double>& omega,
                                            const DevelopOptions& opt, double marginDeg) {
  std::vector<std::uint8_t> mask(omega.size());
  const double cosDisc = std::cos((kSunRadiusDeg + marginDeg) * std::numbers::pi / 180.0);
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

std::vector<bool> exposureMask(const SkyImage& image, const DevelopOptions& opt, double marginDeg) {
  const std::vector<std::uint8_t> bytes = exposureMaskBytes(image, opt, marginDeg);
  return std::vector<bool>(bytes.begin(), bytes.end());
}

double sunMarginDeg(const SkyImage& image) { return sunMarginDeg(image.solidAngles()); }

double sunMarginDeg(const std::vector<double>& omega) {
  const double top = omega.empty() ? 0.0 : *std::max_element(omega.begin(), omega.end());
  return std::sqrt(2.0 * top) * 180.0 / std::numbers::pi;
}

namespace {

// A pixel's luminance and its light (luminance times solid angle).
struct Lit {
  double level, light;
};

// The luminance above which the pixels hold kExposureLightShare of the light: the largest y such
// that the pixels of luminance >= y hold at least that share; 0 when there is no light. A
// selection by partitions (expected linear time); its sums run over the pixels in the order
// given, so the same list gives the same value.
double lightShareLevel(std::vector<Lit>& px) {
  double total = 0.0;
  for (const Lit& p : px) total += p.light;
  if (!(total > 0.0)) return 0.0;
  double need = kExposureLightShare * total;
  const auto brighter = [](const Lit& a, const Lit& b) { return a.level > b.level; };
  auto lo = px.begin(), hi = px.end();
  for (;;) {
    if (hi - lo == 1) return lo->level;
    const auto mid = lo + (hi - lo) / 2;
    std::nth_element(lo, mid, hi, brighter);  // [lo, mid) as bright as mid or brighter
    double above = 0.0;
    for (auto it = lo; it != mid; ++it) above += it->light;
    if (above >= need) {
      hi = mid;  // reached before mid
    } else if (above + mid->light >= need) {
      return mid->level;
    } else {
      need -= above + mid->light;
      lo = mid + 1;
      if (lo == hi) return mid->level;  // rounding: the rest holds less than asked
    }
  }
}

}  // namespace

double exposureReference(const std::vector<double>& rgb, const std::vector<double>& omega,
                         const std::vector<bool>& mask) {
  std::vector<Lit> px;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if (!mask[i]) continue;
    const double y = luminance({rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]});
    if (y > 0.0) px.push_back({y, y * omega[i]});
  }
  return lightShareLevel(px);
}

Developed develop(const SkyImage& image, const DevelopOptions& opt) {
  const ImageGeometry& g = image.geometry();
  const std::vector<std::uint8_t> made =
      opt.exposureMask != nullptr ? std::vector<std::uint8_t>() : exposureMaskBytes(image, opt, sunMarginDeg(image));
  const std::vector<std::uint8_t>& mask = opt.exposureMask != nullptr ? *opt.exposureMask : made;
  const std::vector<double>& omega = image.solidAngles();
  const std::size_t n = static_cast<std::size_t>(g.pixelCount());
  // Each band: the lit pixels that count for the exposure, joined in band order, so that the list
  // is the same for every thread count.
  std::vector<std::vector<Lit>> bandLit(static_cast<std::size_t>(rowBandCount(g.height())));
  forRowBands(g.height(), opt.threads, [&](std::int32_t band, std::int32_t y0, std::int32_t y1) {
    const std::size_t i0 = firstPixel(image, y0), i1 = firstPixel(image, y1);
    std::vector<Lit>& lit = bandLit[static_cast<std::size_t>(band)];
    for (std::size_t i = i0; i < i1; ++i) {
      if (mask[i] == 0) continue;
      const double y = luminance(linearRgbAt(image, omega, i));
      if (y > 0.0) lit.push_back({y, y * omega[i]});
    }
  });
  std::vector<Lit> lit;
  for (auto& b : bandLit) {
    lit.insert(lit.end(), b.begin(), b.end());
    std::vector<Lit>().swap(b);
  }
  Developed out;
  out.width = g.width();
  out.height = g.height();
  out.reference = lightShareLevel(lit);
  std::vector<Lit>().swap(lit);
  out.rgb.assign(3 * n, 0);
  if (!(out.reference > 0.0)) return out;
  const double k = opt.exposure / out.reference;
  forRowBands(g.height(), opt.threads, [&](std::int32_t, std::int32_t y0, std::int32_t y1) {
    for (std::size_t i = firstPixel(image, y0); i < firstPixel(image, y1); ++i) {
      const Vec3 rgb = linearRgbAt(image, omega, i);
      if (!(brightness(rgb) > 0.0)) continue;  // no light: black
      const Vec3 c = toneMap({rgb[0] * k, rgb[1] * k, rgb[2] * k});
      for (std::size_t j = 0; j < 3; ++j) out.rgb[3 * i + j] = srgbByte(c[j]);
    }
  });
  return out;
}

Developed developRgb(const SkyImage& image, const std::vector<double>& rgb, const DevelopOptions& opt) {
  // As develop(), for colours composed elsewhere: the lit pixels in pixel order (the same list as
  // develop's bands give), the reference of their light, the tone curve.
  const ImageGeometry& g = image.geometry();
  const std::vector<std::uint8_t> mask = exposureMaskBytes(image, opt, sunMarginDeg(image));
  const std::vector<double>& omega = image.solidAngles();
  const std::size_t n = static_cast<std::size_t>(g.pixelCount());
  std::vector<Lit> lit;
  for (std::size_t i = 0; i < n; ++i) {
    if (mask[i] == 0) continue;
    const double y = luminance({rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]});
    if (y > 0.0) lit.push_back({y, y * omega[i]});
  }
  Developed out;
  out.width = g.width();
  out.height = g.height();
  out.reference = lightShareLevel(lit);
  out.rgb.assign(3 * n, 0);
  if (!(out.reference > 0.0)) return out;
  const double k = opt.exposure / out.reference;
  forRowBands(g.height(), opt.threads, [&](std::int32_t, std::int32_t y0, std::int32_t y1) {
    for (std::size_t i = 3 * firstPixel(image, y0); i < 3 * firstPixel(image, y1); i += 3) {
      if (!(brightness({rgb[i], rgb[i + 1], rgb[i + 2]}) > 0.0)) continue;  // no light: black
      const Vec3 c = toneMap({rgb[i] * k, rgb[i + 1] * k, rgb[i + 2] * k});
      for (std::size_t j = 0; j < 3; ++j) out.rgb[i + j] = srgbByte(c[j]);
    }
  });
  return out;
}

LinearImage linearImage(const SkyImage& image, const DevelopOptions& opt) {
  const ImageGeometry& g = image.geometry();
  const std::vector<double>& omega = image.solidAngles();
  const std::vector<std::uint8_t> mask = exposureMaskBytes(image, opt);
  const std::size_t n = static_cast<std::size_t>(g.pixelCount());
  LinearImage out;
  out.width = g.width();
  out.height = g.height();
  double top = 0.0;
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (mask[i]) {
      const Vec3 c = linearRgbAt(image, omega, i);
      top = std::max({top, c[0], c[1], c[2]});
    }
  out.fullScale = top;
  out.rgb.assign(3 * n, 0);
  if (!(top > 0.0)) return out;
  forRowBands(g.height(), opt.threads, [&](std::int32_t, std::int32_t y0, std::int32_t y1) {
    for (std::size_t i = firstPixel(image, y0); i < firstPixel(image, y1); ++i) {
      const Vec3 c = linearRgbAt(image, omega, i);
      for (std::size_t j = 0; j < 3; ++j)
        out.rgb[3 * i + j] = static_cast<std::uint16_t>(std::lround(std::clamp(c[j] / top, 0.0, 1.0) * 65535.0));
    }
  });
  return out;
}

}  // namespace iceray::render
