// Colour-matching functions, colour-space matrices and sRGB encoding.
#include "iceray/render/colour.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "iceray/render/wavelengths.h"

namespace iceray::render {

namespace {

// CIE 1931 2-degree observer, 380-780 nm at 5 nm: CIE 018:2019 dataset CIE_xyz_1931_2deg.csv (the 5 nm rows).
constexpr double kCmf[81][3] = {
    {0.001368, 0.000039, 0.006450001},    {0.002236, 0.000064, 0.01054999},     {0.004243, 0.00012, 0.02005001},
    {0.00765, 0.000217, 0.03621},         {0.01431, 0.000396, 0.06785001},      {0.02319, 0.00064, 0.1102},
    {0.04351, 0.00121, 0.2074},           {0.07763, 0.00218, 0.3713},           {0.13438, 0.004, 0.6456},
    {0.21477, 0.0073, 1.0390501},         {0.2839, 0.0116, 1.3856},             {0.3285, 0.01684, 1.62296},
    {0.34828, 0.023, 1.74706},            {0.34806, 0.0298, 1.7826},            {0.3362, 0.038, 1.77211},
    {0.3187, 0.048, 1.7441},              {0.2908, 0.06, 1.6692},               {0.2511, 0.0739, 1.5281},
    {0.19536, 0.09098, 1.28764},          {0.1421, 0.1126, 1.0419},             {0.09564, 0.13902, 0.8129501},
    {0.05795001, 0.1693, 0.6162},         {0.03201, 0.20802, 0.46518},          {0.0147, 0.2586, 0.3533},
    {0.0049, 0.323, 0.272},               {0.0024, 0.4073, 0.2123},             {0.0093, 0.503, 0.1582},
    {0.0291, 0.6082, 0.1117},             {0.06327, 0.71, 0.07824999},          {0.1096, 0.7932, 0.05725001},
    {0.1655, 0.862, 0.04216},             {0.2257499, 0.9148501, 0.02984},      {0.2904, 0.954, 0.0203},
    {0.3597, 0.9803, 0.0134},             {0.4334499, 0.9949501, 0.008749999},  {0.5120501, 1.0, 0.005749999},
    {0.5945, 0.995, 0.0039},              {0.6784, 0.9786, 0.002749999},        {0.7621, 0.952, 0.0021},
    {0.8425, 0.9154, 0.0018},             {0.9163, 0.87, 0.001650001},          {0.9786, 0.8163, 0.0014},
    {1.0263, 0.757, 0.0011},              {1.0567, 0.6949, 0.001},              {1.0622, 0.631, 0.0008},
    {1.0456, 0.5668, 0.0006},             {1.0026, 0.503, 0.00034},             {0.9384, 0.4412, 0.00024},
    {0.8544499, 0.381, 0.00019},          {0.7514, 0.321, 0.0001},              {0.6424, 0.265, 0.00004999999},
    {0.5419, 0.217, 0.00003},             {0.4479, 0.175, 0.00002},             {0.3608, 0.1382, 0.00001},
    {0.2835, 0.107, 0.0},                 {0.2187, 0.0816, 0.0},                {0.1649, 0.061, 0.0},
    {0.1212, 0.04458, 0.0},               {0.0874, 0.032, 0.0},                 {0.0636, 0.0232, 0.0},
    {0.04677, 0.017, 0.0},                {0.0329, 0.01192, 0.0},               {0.0227, 0.00821, 0.0},
    {0.01584, 0.005723, 0.0},             {0.01135916, 0.004102, 0.0},          {0.008110916, 0.002929, 0.0},
    {0.005790346, 0.002091, 0.0},         {0.004109457, 0.001484, 0.0},         {0.002899327, 0.001047, 0.0},
    {0.00204919, 0.00074, 0.0},           {0.001439971, 0.00052, 0.0},          {0.0009999493, 0.0003611, 0.0},
    {0.0006900786, 0.0002492, 0.0},       {0.0004760213, 0.0001719, 0.0},       {0.0003323011, 0.00012, 0.0},
    {0.0002348261, 0.0000848, 0.0},       {0.0001661505, 0.00006, 0.0},         {0.000117413, 0.0000424, 0.0},
    {0.00008307527, 0.00003, 0.0},        {0.00005870652, 0.0000212, 0.0},      {0.00004150994, 0.00001499, 0.0}};

// Rows of m are dotted with v as a column vector, so applying A and then B is mul(B, mul(A, v)).
Vec3 mul(const double m[3][3], const Vec3& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// IEC 61966-2-1 XYZ to linear sRGB.
constexpr double kXyzToSrgb[3][3] = {
    {3.2406, -1.5372, -0.4986}, {-0.9689, 1.8758, 0.0415}, {0.0557, -0.2040, 1.0570}};
// Bradford cone response and its inverse.
constexpr double kBradford[3][3] = {
    {0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
// Rounded inverse of kBradford; the two must change together, or solarXyzToLinearSrgb no longer
// returns to XYZ after its cone scaling.
constexpr double kBradfordInv[3][3] = {
    {0.9869929, -0.1470543, 0.1599627}, {0.4323053, 0.5183603, 0.0492912}, {-0.0085287, 0.0400428, 0.9684867}};
// Scaled to Y = 1 like solarWhiteXyz(), so the gains formed from the two whites change the tint
// and not the overall level.
constexpr Vec3 kD65 = {0.95047, 1.0, 1.08883};

}  // namespace

Vec3 colourMatch(double nm) {
  // Written as a negated range test so that a NaN wavelength also gives zero and never reaches the
  // index cast below.
  if (!(nm >= kMinWavelength && nm <= kMaxWavelength)) return {0.0, 0.0, 0.0};
  const double x = (nm - kMinWavelength) / 5.0;
  // The cap at 79 keeps row i + 1 inside the 81 rows. At 780 nm x is 80, so i stays 79 and t
  // becomes 1, which yields the last row itself.
  const auto i = std::min<std::size_t>(static_cast<std::size_t>(x), 79);
  // For 557 nm x is 35.4, so i = 35 and t = 0.4, and y-bar is 1.0 + 0.4 * (0.995 - 1.0) = 0.998.
  const double t = x - static_cast<double>(i);
  return {kCmf[i][0] + t * (kCmf[i + 1][0] - kCmf[i][0]), kCmf[i][1] + t * (kCmf[i + 1][1] - kCmf[i][1]),
          kCmf[i][2] + t * (kCmf[i + 1][2] - kCmf[i][2])};
}

// Colours outside the sRGB gamut come out with negative components; they are left in for
// clipNegative to handle.
Vec3 xyzToLinearSrgb(const Vec3& xyz) { return mul(kXyzToSrgb, xyz); }

const Vec3& solarWhiteXyz() {
  // Integrated on the first call only; a function-local static is initialised once even if several
  // row bands arrive together, and the returned reference stays valid afterwards.
  static const Vec3 white = [] {
    // Trapezoidal integral of irradiance times the matching functions at 0.25 nm steps.
    Vec3 s{0.0, 0.0, 0.0};
    for (int k = 0; k <= 1600; ++k) {
      // A multiple of 0.25 is exact in binary, so no error builds up over the steps and the last
      // sample does not drift past the range, where colourMatch returns zero.
      const double nm = kMinWavelength + 0.25 * k;
      const double w = (k == 0 || k == 1600) ? 0.5 : 1.0;
      const Vec3 c = colourMatch(nm);
      const double e = solarIrradiance(nm);
      for (int j = 0; j < 3; ++j) s[j] += w * e * c[j];
    }
    // Dividing by the Y sum cancels the step width and the irradiance's unit, which is why the
    // loop leaves the factor 0.25 out.
    return Vec3{s[0] / s[1], 1.0, s[2] / s[1]};
  }();
  return white;
}

Vec3 solarXyzToLinearSrgb(const Vec3& xyz) {
  // One gain per cone response, fixed for the whole run: D65's response over the solar white's.
  // Light with the solar white's XYZ therefore lands on kD65, which the sRGB matrix turns into
  // nearly equal channels.
  static const Vec3 gain = [] {
    const Vec3 src = mul(kBradford, solarWhiteXyz()), dst = mul(kBradford, kD65);
    return Vec3{dst[0] / src[0], dst[1] / src[1], dst[2] / src[2]};
  }();
  Vec3 cone = mul(kBradford, xyz);
  for (int j = 0; j < 3; ++j) cone[j] *= gain[j];
  return xyzToLinearSrgb(mul(kBradfordInv, cone));
}

// The luminance weights sum to 1, so grey of level y has luminance y and mixing it in leaves the
// luminance unchanged. Components above 1 are not limited here.
Vec3 clipNegative(const Vec3& rgb) {
  const double y = luminance(rgb);
  if (!(y > 0.0)) return {0.0, 0.0, 0.0};
  const double lo = std::min({rgb[0], rgb[1], rgb[2]});
  if (lo >= 0.0) return rgb;
  // Here y > 0 and lo < 0, so t lies between 0 and 1. For (1, 0.5, -0.2), y is about 0.556 and t
  // about 0.735, giving about (0.882, 0.515, 0).
  const double t = y / (y - lo);  // the mix that lifts the lowest component to 0
  return {y + t * (rgb[0] - y), y + t * (rgb[1] - y), y + t * (rgb[2] - y)};
}

double srgbEncode(double linear) {
  const double c = std::clamp(linear, 0.0, 1.0);
  // The straight segment near black avoids the power curve's steep start; both branches give about
  // 0.0405 at the joint.
  return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

unsigned char srgbByte(double linear) {
  // The clamp after scaling keeps rounding in the power curve from pushing the value past 255,
  // which would wrap in the cast. A linear 0.5 encodes to about 0.7354, times 255 is 187.5, and is
  // stored as 188.
  return static_cast<unsigned char>(std::lround(std::clamp(srgbEncode(linear) * 255.0, 0.0, 255.0)));
}

}  // namespace iceray::render
