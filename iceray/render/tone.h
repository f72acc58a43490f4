// The tone curve of the 8-bit sky image: exposed linear radiance (1 at the exposure reference) to
// display-linear colour in [0, 1]. The curve runs on the luminance and the colour's chromaticity
// is kept: its hue and saturation stay as it approaches white, and a colour too bright for the
// sRGB gamut at its hue is dimmed into it rather than mixed with white.
#pragma once

#include "iceray/render/colour.h"

namespace iceray::render {

// The curve's shape: a toe of slope kToneContrast (log-log) that keeps faint light faint (a
// twentieth of the reference shows at about 1/160 of the reference's level), the response half way at
// kToneHalf times the reference, white at kToneWhite times it. The reference itself shows at
// 0.63 (sRGB 208), twice it at 0.90 (243): the brightest features keep their gradations.
constexpr double kToneContrast = 2.0;
constexpr double kToneHalf = 0.8;
constexpr double kToneWhite = 4.0;

// The tone curve of a luminance: 0 at 0, rising, 1 from kToneWhite on.
double toneCurve(double x);

// Display-linear sRGB of an exposed linear sRGB colour (components >= 0): the luminance through
// the tone curve, the chromaticity kept, scaled down into the gamut where a component passes 1.
Vec3 toneMap(const Vec3& rgb);

}  // namespace iceray::render
