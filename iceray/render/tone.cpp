// The tone curve and the hue- and saturation-keeping mapping of colours through it.
#include "iceray/render/tone.h"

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
  // The curve on max(R, G, B) with R, G and B scaled alike, one of the ways ITU-R Report BT.2390
  // ("High dynamic range television for production and international programme exchange")
  // applies its tone curve: it keeps hue and saturation, and since every component is at most the
  // maximum, the result stays in [0, 1]. (On the luminance instead, saturated blue and violet,
  // of little luminance, would go dark and bright saturated colours would leave the gamut.)
  const double m = brightness(rgb);
  if (!(m > 0.0)) return {0.0, 0.0, 0.0};
  const double k = toneCurve(m) / m;
  return {rgb[0] * k, rgb[1] * k, rgb[2] * k};
}

}  // namespace iceray::render
