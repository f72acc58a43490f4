// The tone curve of the 8-bit sky image: exposed linear radiance (1 at the exposure reference) to
// display-linear colour in [0, 1]. The curve runs on a colour's brightness, the largest of its
// linear R, G, B, and scales the three alike: hue and saturation stay as the colour approaches
// white, and no colour leaves the sRGB gamut (nothing is mixed with white).
#pragma once

#include <algorithm>

#include "iceray/render/colour.h"

namespace iceray::render {

// The curve's shape: a toe of slope kToneContrast (log-log) that keeps faint light faint (a
// twentieth of the reference shows at about 1/160 of the reference's level), the response half
// way at kToneHalf times the reference, white at kToneWhite times it. The reference itself shows
// at 0.63 (sRGB 208), twice it at 0.90 (243): the brightest features keep their gradations.
constexpr double kToneContrast = 2.0;
constexpr double kToneHalf = 0.8;
constexpr double kToneWhite = 4.0;

// The tone curve of a brightness: 0 at 0, rising, 1 from kToneWhite on.
double toneCurve(double x);

// The brightness the curve and the exposure work on: max(R, G, B) of linear sRGB.
inline double brightness(const Vec3& rgb) { return std::max({rgb[0], rgb[1], rgb[2]}); }

// Display-linear sRGB of an exposed linear sRGB colour (components >= 0): its brightness through
// the tone curve, its R : G : B kept.
Vec3 toneMap(const Vec3& rgb);

}  // namespace iceray::render
