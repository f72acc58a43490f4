/*
 * Turns a uniform number into a wavelength and its ice index by lookup in one table, built on
 * first use and shared by later calls.
 */
#include "iceray/engine/wavelength.h"

#include <vector>

#include "iceray/render/wavelengths.h"
#include "platform/random.h"

namespace iceray {

namespace {

constexpr int kSteps = platform::Random::kSteps;

const std::vector<SpectralSample>& table() {
  // A static local is initialised once even if several threads arrive together; afterwards it is
  // only read.
  static const std::vector<SpectralSample> t = [] {
    std::vector<SpectralSample> v(kSteps);
    for (int k = 0; k < kSteps; ++k) {
      const double nm = render::sampleSolarWavelength((k + 0.5) / kSteps);
      v[static_cast<std::size_t>(k)] = {static_cast<float>(nm), static_cast<float>(render::iceIndex(nm))};
    }
    return v;
  }();
  return t;
}

}  // namespace

SpectralSample spectralSample(float u) {
  const int k = static_cast<int>(u * static_cast<float>(kSteps));  // exact: u is k / 32768
  // The clamp sends u = 1 to the last entry, kSteps - 1.
  return table()[static_cast<std::size_t>(k < 0 ? 0 : (k >= kSteps ? kSteps - 1 : k))];
}

}  // namespace iceray
