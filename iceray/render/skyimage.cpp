// Integer accumulation of the sky image and its radiance.
#include "iceray/render/skyimage.h"

#include <cassert>
#include <cmath>

namespace iceray::render {

XyzWeights xyzWeights(float nm) {
  const Vec3 c = colourMatch(static_cast<double>(nm));
  return {static_cast<std::uint32_t>(std::llround(c[0] * kXyzUnit)),
          static_cast<std::uint32_t>(std::llround(c[1] * kXyzUnit)),
          static_cast<std::uint32_t>(std::llround(c[2] * kXyzUnit))};
}

SkyImage::SkyImage(const ImageGeometry& g, ColourMode mode)
    : g_(g), mode_(mode), count_(static_cast<std::size_t>(g.pixelCount()), 0) {
  if (mode_ == ColourMode::Spectral) xyz_.assign(3 * static_cast<std::size_t>(g.pixelCount()), 0);
}

void SkyImage::merge(const ImageBlock& block) {
  for (const ImageBlock::Hit& h : block.hits()) addPixel(h.pixel, h.nm);
}

void SkyImage::merge(const SkyImage& other) {
  assert(other.count_.size() == count_.size() && other.mode_ == mode_);
  for (std::size_t i = 0; i < count_.size(); ++i) count_[i] += other.count_[i];
  for (std::size_t i = 0; i < xyz_.size(); ++i) xyz_[i] += other.xyz_[i];
  rays_ += other.rays_;
}

void SkyImage::clear() {
  std::fill(count_.begin(), count_.end(), 0);
  std::fill(xyz_.begin(), xyz_.end(), 0);
  rays_ = 0;
}

Vec3 SkyImage::xyz(std::int32_t pixel) const {
  if (mode_ != ColourMode::Spectral) return {0.0, 0.0, 0.0};
  const auto i = 3 * static_cast<std::size_t>(pixel);
  return {static_cast<double>(xyz_[i]) / kXyzUnit, static_cast<double>(xyz_[i + 1]) / kXyzUnit,
          static_cast<double>(xyz_[i + 2]) / kXyzUnit};
}

const std::vector<double>& SkyImage::solidAngles() const {
  if (omega_.empty()) omega_ = g_.pixelSolidAngles();
  return omega_;
}

std::vector<double> SkyImage::radiance() const {
  const auto& omega = solidAngles();
  const std::size_t n = count_.size();
  if (mode_ == ColourMode::Grey) {
    std::vector<double> r(n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
      if (omega[i] > 0.0) r[i] = static_cast<double>(count_[i]) / omega[i];
    return r;
  }
  std::vector<double> r(3 * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    if (!(omega[i] > 0.0)) continue;
    for (std::size_t j = 0; j < 3; ++j) r[3 * i + j] = static_cast<double>(xyz_[3 * i + j]) / kXyzUnit / omega[i];
  }
  return r;
}

}  // namespace iceray::render
