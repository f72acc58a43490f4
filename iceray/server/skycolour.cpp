// The XYZ sums of a spectral run's rays by direction.
#include "iceray/server/skycolour.h"

namespace iceray::server {

SkyColour::SkyColour(const SkyHistogram& grid)
    : table_(render::xyzWeightTable()),
      sums_(new std::atomic<std::uint64_t>[std::size_t(grid.columns()) * std::size_t(grid.rows()) * 3]) {
  for (std::size_t i = 0; i < std::size_t(grid.columns()) * std::size_t(grid.rows()) * 3; ++i)
    sums_[i].store(0, std::memory_order_relaxed);
}

}  // namespace iceray::server
