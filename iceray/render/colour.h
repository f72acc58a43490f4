// Colour of a spectral image: the CIE 1931 2-degree colour-matching functions turn a ray's
// wavelength into XYZ tristimulus weights; XYZ becomes linear sRGB (D65 white, the sunlight's own
// white adapted to it so that an unchanged solar spectrum shows neutral); the sRGB transfer curve
// encodes it for 8-bit output (the tone curve before it is in tone.h).
#pragma once

#include <array>

#include "iceray/math/vec3.h"

namespace iceray::render {

using Vec3 = math::Vec3d;  // the vector vocabulary's double triple (iceray/math/vec3.h)

// CIE 1931 2-degree colour-matching functions (x-bar, y-bar, z-bar) at the wavelength (nm), linear
// between the 5 nm table values; 0 outside 380-780 nm.
Vec3 colourMatch(double nm);

// XYZ to linear sRGB (IEC 61966-2-1, D65 white), no adaptation.
Vec3 xyzToLinearSrgb(const Vec3& xyz);
// XYZ of the sampled solar spectrum (380-780 nm), scaled to Y = 1.
const Vec3& solarWhiteXyz();
// XYZ of a spectral image to linear sRGB with the solar white adapted to D65 (Bradford transform).
Vec3 solarXyzToLinearSrgb(const Vec3& xyz);

// Luminance of linear sRGB.
inline double luminance(const Vec3& rgb) { return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]; }

// Brings a colour with negative components into the gamut by mixing in grey of the same
// luminance; black when the luminance is not positive.
Vec3 clipNegative(const Vec3& rgb);

// sRGB transfer curve of a linear value in [0, 1].
double srgbEncode(double linear);
// sRGB transfer curve to an 8-bit code (rounded, clamped).
unsigned char srgbByte(double linear);

}  // namespace iceray::render
