// Ice dispersion, the solar spectrum and its inverse-transform sampler, prism minimum deviation.
#include "iceray/render/wavelengths.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

namespace iceray::render {

namespace {

struct IndexPoint {
  double nm, n;
};

// Ice Ih at -7 C, real index: Warren and Brandt 2008, J. Geophys. Res. 113, D14220 (refractiveindex.info H2O/Warren-2008).
constexpr IndexPoint kIceIndex[] = {
    {350, 1.3249}, {390, 1.3203}, {400, 1.3194}, {410, 1.3185}, {420, 1.3177}, {430, 1.3170}, {440, 1.3163},
    {450, 1.3157}, {460, 1.3151}, {470, 1.3145}, {480, 1.3140}, {490, 1.3135}, {500, 1.3130}, {510, 1.3126},
    {520, 1.3121}, {530, 1.3117}, {540, 1.3114}, {550, 1.3110}, {560, 1.3106}, {570, 1.3103}, {580, 1.3100},
    {590, 1.3097}, {600, 1.3094}, {610, 1.3091}, {620, 1.3088}, {630, 1.3085}, {640, 1.3083}, {650, 1.3080},
    {660, 1.3078}, {670, 1.3076}, {680, 1.3073}, {690, 1.3071}, {700, 1.3069}, {710, 1.3067}, {720, 1.3065},
    {730, 1.3062}, {740, 1.3060}, {750, 1.3059}, {760, 1.3057}, {770, 1.3055}, {780, 1.3053}, {790, 1.3051},
    {800, 1.3049}};

// Extraterrestrial solar spectral irradiance, W m^-2 nm^-1, 380-780 nm at 1 nm: ASTM G173-03 reference spectra, column Etr.
constexpr double kSolar[401] = {
    1.152,  1.249,  0.95426, 0.73603, 0.821,  1.0802, 0.99113, 1.0354, 1.0067, 1.081,  1.2519, 1.3322, 1.24,
    0.745,  0.76675, 1.245, 1.1626, 0.652,  1.301,  1.6245, 1.6885,
    1.752,  1.814,  1.74,   1.763,  1.715,  1.666,  1.63,   1.699,  1.809,  1.537,   // 401-410
    1.715,  1.816,  1.7392, 1.7144, 1.7688, 1.815,  1.766,  1.685,  1.749,  1.599,   // 411-420
    1.811,  1.782,  1.721,  1.708,  1.755,  1.699,  1.638,  1.651,  1.523,  1.212,   // 421-430
    1.099,  1.822,  1.6913, 1.56,   1.709,  1.868,  1.9,    1.663,  1.601,  1.83,    // 431-440
    1.799,  1.922,  1.949,  1.8941, 1.965,  1.7557, 1.99,   2.014,  2.001,  2.069,   // 441-450
    2.142,  2.047,  1.8864, 2.018,  2.001,  2.063,  2.077,  2.032,  2.012,  1.9973,  // 451-460
    2.0639, 2.078,  2.084,  2.015,  1.984,  2.021,  1.931,  2.012,  2.018,  1.939,   // 461-470
    1.969,  2.07,   1.9882, 2.012,  2.08,   2.012,  2.025,  2.086,  2.04,   2.068,   // 471-480
    2.061,  2.0623, 2.031,  1.989,  1.979,  1.601,  1.789,  1.935,  1.8224, 2.032,   // 481-490
    1.949,  1.856,  1.983,  1.9339, 2.051,  1.949,  1.98,   1.924,  1.923,  1.916,   // 491-500
    1.858,  1.86,   1.949,  1.833,  1.9472, 2.025,  1.9354, 1.88,   1.965,  1.91,    // 501-510
    1.941,  1.989,  1.866,  1.824,  1.875,  1.891,  1.539,  1.759,  1.704,  1.86,    // 511-520
    1.873,  1.915,  1.804,  1.941,  1.928,  1.874,  1.641,  1.88,   1.969,  1.892,   // 521-530
    1.995,  1.958,  1.747,  1.869,  1.895,  1.974,  1.824,  1.913,  1.864,  1.8,     // 531-540
    1.734,  1.888,  1.851,  1.919,  1.874,  1.8609, 1.882,  1.826,  1.88,   1.863,   // 541-550
    1.859,  1.896,  1.842,  1.878,  1.889,  1.857,  1.812,  1.853,  1.755,  1.786,   // 551-560
    1.89,   1.801,  1.871,  1.836,  1.849,  1.75,   1.868,  1.859,  1.831,  1.828,   // 561-570
    1.762,  1.872,  1.881,  1.873,  1.834,  1.818,  1.862,  1.799,  1.816,  1.834,   // 571-580
    1.833,  1.852,  1.863,  1.854,  1.836,  1.792,  1.838,  1.821,  1.624,  1.7218,  // 581-590
    1.809,  1.788,  1.792,  1.789,  1.778,  1.796,  1.806,  1.772,  1.764,  1.77,    // 591-600
    1.742,  1.715,  1.749,  1.779,  1.773,  1.758,  1.762,  1.751,  1.734,  1.724,   // 601-610
    1.712,  1.736,  1.71,   1.655,  1.712,  1.664,  1.641,  1.702,  1.709,  1.711,   // 611-620
    1.724,  1.6784, 1.682,  1.667,  1.644,  1.64,   1.693,  1.693,  1.687,  1.665,   // 621-630
    1.659,  1.5901, 1.674,  1.637,  1.652,  1.6093, 1.661,  1.665,  1.653,  1.613,   // 631-640
    1.61,   1.609,  1.625,  1.614,  1.627,  1.591,  1.606,  1.602,  1.551,  1.526,   // 641-650
    1.613,  1.591,  1.598,  1.575,  1.523,  1.3233, 1.384,  1.539,  1.542,  1.558,   // 651-660
    1.566,  1.571,  1.563,  1.554,  1.567,  1.555,  1.5354, 1.5348, 1.558,  1.534,   // 661-670
    1.529,  1.506,  1.517,  1.513,  1.499,  1.515,  1.5,    1.507,  1.493,  1.494,   // 671-680
    1.487,  1.493,  1.476,  1.466,  1.465,  1.433,  1.472,  1.476,  1.478,  1.479,   // 681-690
    1.468,  1.454,  1.458,  1.457,  1.435,  1.442,  1.438,  1.417,  1.434,  1.422,   // 691-700
    1.4131, 1.3987, 1.4095, 1.4187, 1.433,  1.4138, 1.404,  1.399,  1.39,   1.404,   // 701-710
    1.397,  1.3818, 1.3702, 1.3819, 1.3502, 1.3694, 1.365,  1.357,  1.301,  1.3487,  // 711-720
    1.348,  1.36,   1.351,  1.3607, 1.3465, 1.3429, 1.3444, 1.337,  1.2796, 1.3357,  // 721-730
    1.3104, 1.3333, 1.3108, 1.339,  1.3271, 1.31,   1.312,  1.3,    1.2646, 1.283,   // 731-740
    1.2707, 1.2649, 1.2892, 1.2955, 1.292,  1.2892, 1.289,  1.2808, 1.276,  1.274,   // 741-750
    1.268,  1.272,  1.265,  1.2809, 1.2771, 1.261,  1.2598, 1.268,  1.25,   1.259,   // 751-760
    1.2487, 1.246,  1.2543, 1.2566, 1.2452, 1.2,    1.212,  1.231,  1.2142, 1.2146,  // 761-770
    1.2073, 1.212,  1.21,   1.209,  1.208,  1.2102, 1.2028, 1.2014, 1.2067, 1.193};  // 771-780

constexpr std::size_t kSolarCount = sizeof(kSolar) / sizeof(kSolar[0]);
static_assert(kSolarCount == 401);

// Cumulative integral of the piecewise-linear irradiance at each 1 nm node, normalised to 1.
const std::array<double, kSolarCount>& solarCumulative() {
  static const std::array<double, kSolarCount> cdf = [] {
    std::array<double, kSolarCount> c{};
    c[0] = 0.0;
    for (std::size_t i = 1; i < kSolarCount; ++i) c[i] = c[i - 1] + 0.5 * (kSolar[i - 1] + kSolar[i]);
    const double total = c[kSolarCount - 1];
    for (double& x : c) x /= total;
    return c;
  }();
  return cdf;
}

}  // namespace

double iceIndex(double nm) {
  constexpr std::size_t n = sizeof(kIceIndex) / sizeof(kIceIndex[0]);
  if (nm <= kIceIndex[0].nm) return kIceIndex[0].n;
  if (nm >= kIceIndex[n - 1].nm) return kIceIndex[n - 1].n;
  // 350, 390, then every 10 nm: the segment follows from the wavelength.
  const std::size_t i = nm < 390.0 ? 1 : std::min<std::size_t>(n - 1, 2 + static_cast<std::size_t>((nm - 390.0) / 10.0));
  const IndexPoint a = kIceIndex[i - 1], b = kIceIndex[i];
  const double t = (nm - a.nm) / (b.nm - a.nm);
  return a.n + t * (b.n - a.n);
}

double solarIrradiance(double nm) {
  if (!(nm >= kMinWavelength && nm <= kMaxWavelength)) return 0.0;
  const double x = nm - kMinWavelength;
  const auto i = std::min<std::size_t>(static_cast<std::size_t>(x), kSolarCount - 2);
  const double t = x - static_cast<double>(i);
  return kSolar[i] + t * (kSolar[i + 1] - kSolar[i]);
}

double solarCdf(double nm) {
  if (!(nm > kMinWavelength)) return 0.0;
  if (nm >= kMaxWavelength) return 1.0;
  const auto& c = solarCumulative();
  const double x = nm - kMinWavelength;
  const auto i = std::min<std::size_t>(static_cast<std::size_t>(x), kSolarCount - 2);
  const double t = x - static_cast<double>(i);
  const double a = kSolar[i], b = kSolar[i + 1];
  // Integral of the linear segment from its start to t, in the normalised units of c.
  const double segment = c[i + 1] - c[i];
  const double part = (a * t + 0.5 * (b - a) * t * t) / (0.5 * (a + b));
  return c[i] + segment * part;
}

double sampleSolarWavelength(double u) {
  const auto& c = solarCumulative();
  // guide[k]: the segment holding u = k / kGuide, where the search for u starts.
  constexpr std::size_t kGuide = 1024;
  static const std::array<std::uint16_t, kGuide + 1> guide = [&c] {
    std::array<std::uint16_t, kGuide + 1> g{};
    std::size_t i = 0;
    for (std::size_t k = 0; k <= kGuide; ++k) {
      const double uk = static_cast<double>(k) / kGuide;
      while (i + 2 < kSolarCount && c[i + 1] <= uk) ++i;
      g[k] = static_cast<std::uint16_t>(i);
    }
    return g;
  }();
  u = std::clamp(u, 0.0, 1.0);
  std::size_t i = guide[static_cast<std::size_t>(u * kGuide)];
  while (i + 2 < kSolarCount && c[i + 1] <= u) ++i;
  const double a = kSolar[i], b = kSolar[i + 1];
  // Solve a t + (b - a) t^2 / 2 = f (a + b) / 2 for t in [0, 1], f the share of u in the segment.
  const double f = (u - c[i]) / (c[i + 1] - c[i]);
  const double rhs = f * 0.5 * (a + b);
  const double slope = b - a;
  const double t = 2.0 * rhs / (a + std::sqrt(std::max(0.0, a * a + 2.0 * slope * rhs)));
  return kMinWavelength + static_cast<double>(i) + std::clamp(t, 0.0, 1.0);
}

double minimumDeviation(double apexDeg, double n) {
  constexpr double deg = 180.0 / std::numbers::pi;
  const double half = apexDeg / deg / 2.0;
  const double s = n * std::sin(half);
  if (s > 1.0) return std::nan("");
  return (2.0 * std::asin(s) - apexDeg / deg) * deg;
}

}  // namespace iceray::render
