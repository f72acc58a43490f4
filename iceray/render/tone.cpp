// The tone curve and the hue- and saturation-keeping mapping of colours through it.
#include "iceray/render/tone.h"

#include <algorithm>

namespace iceray::render {

namespace {

// The Naka-Rushton response x^n / (x^n + s^n) of photoreceptors to light (Naka and Rushton,
// "S-potentials from colour units in the retina of fish", J. Physiol. 185, 1966), used as a tone
// curve by Reinhard and Devlin ("Dynamic range reduction inspired by photoreceptor physiology",
// IEEE TVCG 11, 2005). With n = 2 it is a sigmoid in log radiance, like a film's characteristic
// curve: a toe where light falls off as its square, a shoulder that compresses the brightest.
double response(double x) {
  const double xn = x * x, sn = kToneHalf * kToneHalf;  // kToneContrast = 2
  return xn / (xn + sn);
}

}  // namespace

double toneCurve(double x) {
  static_assert(kToneContrast == 2.0, "response() squares");
  if (!(x > 0.0)) return 0.0;
  if (x >= kToneWhite) return 1.0;
  static const double white = response(kToneWhite);
  return std::min(1.0, response(x) / white);
}

Vec3 toneMap(const Vec3& rgb) {
  const double y = luminance(rgb);
  if (!(y > 0.0)) return {0.0, 0.0, 0.0};
  // The colour ratios C / Y kept through the luminance curve (Schlick, "Quantization techniques
  // for visualization of high dynamic range pictures", Eurographics Rendering Workshop 1994, with
  // the saturation exponent 1).
  const double k = toneCurve(y) / y;
  Vec3 c = {rgb[0] * k, rgb[1] * k, rgb[2] * k};
  const double hi = std::max({c[0], c[1], c[2]});
  if (hi > 1.0)
    for (double& v : c) v /= hi;  // the brightest colour of this chromaticity in the gamut
  return c;
}

}  // namespace iceray::render
