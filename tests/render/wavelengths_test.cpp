// Spectral data: ice dispersion, prism minimum deviation and the solar-spectrum sampler.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "iceray/render/wavelengths.h"

namespace {

using namespace iceray::render;

TEST(IceIndex, TableValuesAndSodiumD) {
  EXPECT_DOUBLE_EQ(iceIndex(400.0), 1.3194);
  EXPECT_DOUBLE_EQ(iceIndex(700.0), 1.3069);
  EXPECT_NEAR(iceIndex(589.0), 1.3097, 0.0002);  // sodium D: about 1.309-1.310
  EXPECT_NEAR(iceIndex(380.0), 1.3249 + (1.3203 - 1.3249) * 0.75, 1e-12);  // between 350 and 390 nm
}

TEST(IceIndex, DecreasesWithWavelength) {
  for (double nm = kMinWavelength; nm < kMaxWavelength; nm += 1.0) EXPECT_GE(iceIndex(nm), iceIndex(nm + 1.0)) << nm;
  EXPECT_GT(iceIndex(400.0) - iceIndex(700.0), 0.012);
}

// Deviation of a ray through a prism of apex A entering at incidence i (degrees).
double deviation(double apexDeg, double n, double incDeg) {
  const double r = M_PI / 180.0, a = apexDeg * r, i = incDeg * r;
  const double inside = a - std::asin(std::sin(i) / n);
  return (i + std::asin(n * std::sin(inside)) - a) / r;
}

TEST(MinimumDeviation, ClosedFormTable) {
  struct Row {
    double apex, n, expected;
  };
  const Row rows[] = {{60, 1.31, 21.839}, {60, 1.331, 23.441}, {90, 1.31, 45.733}, {60, 1.0, 0.0}};
  for (const Row& r : rows) {
    const double d = minimumDeviation(r.apex, r.n);
    EXPECT_NEAR(d, r.expected, 0.001) << r.apex << " " << r.n;
    // The closed form is the minimum over all incidences that pass the prism.
    double best = 1e9;
    for (double i = 0.0; i < 90.0; i += 0.001) {
      const double x = deviation(r.apex, r.n, i);
      if (std::isfinite(x)) best = std::min(best, x);
    }
    EXPECT_NEAR(best, d, 1e-4) << r.apex << " " << r.n;
  }
  EXPECT_TRUE(std::isnan(minimumDeviation(120.0, 1.31)));  // total internal reflection
}

// Red inside: the longer the wavelength, the smaller the ice's deviation (a halo's inner edge red).
TEST(MinimumDeviation, RedInside) {
  double last = 1e9;
  for (double nm = kMinWavelength; nm <= kMaxWavelength; nm += 10.0) {
    const double d = minimumDeviation(60.0, iceIndex(nm));
    EXPECT_LT(d, last) << nm;
    last = d;
  }
  EXPECT_NEAR(minimumDeviation(60.0, iceIndex(550.0)), 21.915, 0.001);  // n = 1.3110
  EXPECT_GT(minimumDeviation(60.0, iceIndex(400.0)) - minimumDeviation(60.0, iceIndex(700.0)), 0.6);
}

TEST(SolarSpectrum, TableAndRange) {
  EXPECT_DOUBLE_EQ(solarIrradiance(500.0), 1.916);
  EXPECT_DOUBLE_EQ(solarIrradiance(380.0), 1.152);
  EXPECT_DOUBLE_EQ(solarIrradiance(780.0), 1.193);
  EXPECT_DOUBLE_EQ(solarIrradiance(500.5), 0.5 * (1.916 + 1.858));
  EXPECT_EQ(solarIrradiance(379.9), 0.0);
  EXPECT_EQ(solarIrradiance(780.1), 0.0);
  EXPECT_EQ(solarCdf(380.0), 0.0);
  EXPECT_EQ(solarCdf(780.0), 1.0);
}

// The sampler is the inverse of the cumulative distribution, a rising pure function of u.
TEST(SolarSampler, InverseOfTheCdf) {
  EXPECT_DOUBLE_EQ(sampleSolarWavelength(0.0), 380.0);
  EXPECT_NEAR(sampleSolarWavelength(1.0 - 1e-12), 780.0, 1e-6);
  double last = 0.0;
  for (double u = 0.0; u < 1.0; u += 0.00037) {
    const double nm = sampleSolarWavelength(u);
    EXPECT_GE(nm, last);
    EXPECT_NEAR(solarCdf(nm), u, 1e-12) << u;
    last = nm;
  }
  EXPECT_EQ(sampleSolarWavelength(0.5), sampleSolarWavelength(0.5));
  // Half the band's energy lies below about 564 nm (the spectrum peaks in the blue-green, but the
  // red half of the band is wide).
  EXPECT_GT(sampleSolarWavelength(0.5), 555.0);
  EXPECT_LT(sampleSolarWavelength(0.5), 575.0);
}

// 200000 wavelengths from a fixed stream against the spectrum in 40 bins of 10 nm: chi-square
// below 72.05, the 0.1 % significance level for 39 degrees of freedom.
TEST(SolarSampler, ReproducesTheSpectrum) {
  constexpr int kSamples = 200000, kBins = 40;
  std::mt19937_64 gen(12345);
  int count[kBins] = {};
  for (int i = 0; i < kSamples; ++i) {
    const double u = static_cast<double>(gen() >> 11) * 0x1.0p-53;
    const int b = std::min(kBins - 1, static_cast<int>((sampleSolarWavelength(u) - kMinWavelength) / 10.0));
    ++count[b];
  }
  double chi2 = 0.0;
  for (int b = 0; b < kBins; ++b) {
    const double p = solarCdf(kMinWavelength + 10.0 * (b + 1)) - solarCdf(kMinWavelength + 10.0 * b);
    const double e = p * kSamples;
    chi2 += (count[b] - e) * (count[b] - e) / e;
  }
  EXPECT_LT(chi2, 72.05);
}

}  // namespace
