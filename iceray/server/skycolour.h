// The colour of a spectral run's rays, kept by direction beside their count (skyhistogram.h): per
// bin of the same grid, the sums of the rays' CIE XYZ weights in the fixed point of the program's
// spectral image (render/skyimage.h: round(cmf x 2^24) a ray), added with relaxed atomic adds, so
// that a developed image shows the colours the program's --spectral image shows.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "iceray/render/colour.h"
#include "iceray/render/skyimage.h"
#include "iceray/server/skyhistogram.h"

namespace iceray::server {

class SkyColour {
 public:
  explicit SkyColour(const SkyHistogram& grid);
  // Adds a ray of wavelength nm (nanometres) to a bin of the grid.
  void add(std::int32_t bin, float nm) {
    const render::XyzWeights w = render::xyzWeights(table_, nm);
    const std::size_t b = std::size_t(bin) * 3;
    sums_[b].fetch_add(w.x, std::memory_order_relaxed);
    sums_[b + 1].fetch_add(w.y, std::memory_order_relaxed);
    sums_[b + 2].fetch_add(w.z, std::memory_order_relaxed);
  }
  // The bin's XYZ sum in colour-matching units.
  render::Vec3 xyz(std::int32_t bin) const {
    const std::size_t b = std::size_t(bin) * 3;
    return {double(sums_[b].load(std::memory_order_relaxed)) / render::kXyzUnit,
            double(sums_[b + 1].load(std::memory_order_relaxed)) / render::kXyzUnit,
            double(sums_[b + 2].load(std::memory_order_relaxed)) / render::kXyzUnit};
  }

 private:
  const render::XyzWeights* table_;
  std::unique_ptr<std::atomic<std::uint64_t>[]> sums_;
};

}  // namespace iceray::server
