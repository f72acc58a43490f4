// Integer accumulation of the sky image and its radiance.
#include "iceray/render/skyimage.h"

#include <atomic>
#include <cassert>
#include <cmath>

namespace iceray::render {

const XyzWeights* xyzWeightTable() {
  static const std::vector<XyzWeights> table = [] {
    std::vector<XyzWeights> t(4001);
    for (std::size_t i = 0; i < t.size(); ++i) {
      const Vec3 c = colourMatch(380.0 + 0.1 * static_cast<double>(i));
      t[i] = {static_cast<std::uint32_t>(std::llround(c[0] * kXyzUnit)),
              static_cast<std::uint32_t>(std::llround(c[1] * kXyzUnit)),
              static_cast<std::uint32_t>(std::llround(c[2] * kXyzUnit))};
    }
    return t;
  }();
  return table.data();
}

SkyImage::SkyImage(const ImageGeometry& g, ColourMode mode)
    : g_(g),
      mode_(mode),
      counts_(mode == ColourMode::Grey ? static_cast<std::size_t>(g.pixelCount()) : 0, 0),
      sums_(mode == ColourMode::Spectral ? 4 * static_cast<std::size_t>(g.pixelCount()) : 0, 0),
      weights_(xyzWeightTable()) {}

void SkyImage::merge(const ImageBlock& block) {
  // The pixels are scattered over tens of megabytes: ask for the memory of a pixel some hits ahead,
  // so that the misses overlap instead of following one another.
  constexpr std::size_t kAhead = 16;
  const std::vector<ImageBlock::Hit>& hits = block.hits();
  const std::size_t n = hits.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(pixelMemory(hits[i + kAhead].pixel), 1);
    addPixel(hits[i].pixel, hits[i].nm);
  }
}

void SkyImage::mergeShared(const ImageBlock& block) {
  // As merge, each add a relaxed atomic one. A locked add waits for its line, but the prefetches
  // are not ordered by it, so the misses of the hits ahead still overlap.
  using Ref = std::atomic_ref<std::uint64_t>;
  constexpr std::size_t kAhead = 16;
  const std::vector<ImageBlock::Hit>& hits = block.hits();
  const std::size_t n = hits.size();
  if (n == 0) return;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(pixelMemory(hits[i + kAhead].pixel), 1);
    const auto px = static_cast<std::size_t>(hits[i].pixel);
    if (mode_ == ColourMode::Grey) {
      std::atomic_ref<std::uint32_t>(counts_[px]).fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    std::uint64_t* p = &sums_[4 * px];
    const XyzWeights w = xyzWeights(weights_, hits[i].nm);
    Ref(p[0]).fetch_add(1, std::memory_order_relaxed);
    Ref(p[1]).fetch_add(w.x, std::memory_order_relaxed);
    Ref(p[2]).fetch_add(w.y, std::memory_order_relaxed);
    Ref(p[3]).fetch_add(w.z, std::memory_order_relaxed);
  }
  Ref(rays_).fetch_add(n, std::memory_order_relaxed);
}

void SkyImage::merge(const SkyImage& other) {
  assert(other.counts_.size() == counts_.size() && other.sums_.size() == sums_.size() && other.mode_ == mode_);
  for (std::size_t i = 0; i < counts_.size(); ++i) counts_[i] += other.counts_[i];
  for (std::size_t i = 0; i < sums_.size(); ++i) sums_[i] += other.sums_[i];
  rays_ += other.rays_;
}

void SkyImage::clear() {
  std::fill(counts_.begin(), counts_.end(), 0);
  std::fill(sums_.begin(), sums_.end(), 0);
  rays_ = 0;
}

Vec3 SkyImage::xyz(std::int32_t pixel) const {
  if (mode_ != ColourMode::Spectral) return {0.0, 0.0, 0.0};
  const std::uint64_t* p = &sums_[4 * static_cast<std::size_t>(pixel)];
  return {static_cast<double>(p[1]) / kXyzUnit, static_cast<double>(p[2]) / kXyzUnit,
          static_cast<double>(p[3]) / kXyzUnit};
}

const std::vector<double>& SkyImage::solidAngles() const {
  if (omega_.empty()) omega_ = g_.pixelSolidAngles();
  return omega_;
}

void SkyImage::setSolidAngles(std::vector<double> omega) {
  assert(omega.size() == static_cast<std::size_t>(g_.pixelCount()));
  omega_ = std::move(omega);
}

std::vector<double> SkyImage::radiance() const {
  const auto& omega = solidAngles();
  const std::size_t n = omega.size();
  if (mode_ == ColourMode::Grey) {
    std::vector<double> r(n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
      if (omega[i] > 0.0) r[i] = static_cast<double>(counts_[i]) / omega[i];
    return r;
  }
  std::vector<double> r(3 * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    if (!(omega[i] > 0.0)) continue;
    for (std::size_t j = 0; j < 3; ++j) r[3 * i + j] = static_cast<double>(sums_[4 * i + 1 + j]) / kXyzUnit / omega[i];
  }
  return r;
}

}  // namespace iceray::render
