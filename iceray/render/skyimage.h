// The sky image's accumulation: every finished ray the image shows adds to its pixel, a count in a
// grey image, fixed-point CIE XYZ weights of its wavelength in a spectral one. The sums are
// integers, so an image does not depend on the order in which rays, blocks or whole images are
// added: a parallel run records each block's hits in an ImageBlock (no allocation once its capacity
// is reserved), and the workers add the blocks into the one image with atomic adds. A run traces at
// most 2^31 - 1 rays, so a grey image counts in 32 bits (4 bytes a pixel); the XYZ sums of a
// spectral one (up to about 3e7 a ray) need 64.
#pragma once

#include <cstdint>
#include <vector>

#include "iceray/render/colour.h"
#include "iceray/render/projection.h"

namespace iceray::render {

enum class ColourMode { Grey, Spectral };

// Fixed-point unit of the XYZ sums: a ray adds round(cmf * 2^24) to each channel.
constexpr double kXyzUnit = 16777216.0;

// The fixed-point XYZ weights of a wavelength (nm): the matching functions at the nearest
// 0.1 nm, from a table made once; zero outside 380-780 nm.
struct XyzWeights {
  std::uint32_t x, y, z;
};
const XyzWeights* xyzWeightTable();  // 4001 entries, 380.0 to 780.0 nm
inline XyzWeights xyzWeights(const XyzWeights* table, float nm) {
  const float x = (nm - 380.0f) * 10.0f + 0.5f;
  if (!(x >= 0.0f && x < 4001.0f)) return {0, 0, 0};
  return table[static_cast<std::size_t>(x)];
}
inline XyzWeights xyzWeights(float nm) { return xyzWeights(xyzWeightTable(), nm); }

// One block's hits, in the order the rays finished.
class ImageBlock {
 public:
  struct Hit {
    std::int32_t pixel;
    float nm;  // 0 in a grey run
  };
  void reserve(std::size_t rays) { hits_.reserve(rays); }
  void clear() { hits_.clear(); }
  // Records the ray if the image shows it.
  void add(const ImageGeometry& g, const float d[3], float nm = 0.0f) {
    const std::int32_t px = g.pixelOf(d);
    if (px >= 0) hits_.push_back({px, nm});
  }
  void addPixel(std::int32_t pixel, float nm = 0.0f) { hits_.push_back({pixel, nm}); }
  const std::vector<Hit>& hits() const { return hits_; }

 private:
  std::vector<Hit> hits_;
};

class SkyImage {
 public:
  SkyImage(const ImageGeometry& g, ColourMode mode);

  const ImageGeometry& geometry() const { return g_; }
  ColourMode mode() const { return mode_; }

  // A finished ray with its final direction (lab frame) and, in a spectral image, its wavelength.
  // Each call waits for its pixel's memory; the ray loop's sink records hits in an ImageBlock and
  // merges whole blocks instead, which lets the memory accesses overlap (bench/render_bench.cpp).
  void add(const float d[3], float nm = 0.0f) {
    const std::int32_t px = g_.pixelOf(d);
    if (px >= 0) addPixel(px, nm);
  }
  void addPixel(std::int32_t pixel, float nm = 0.0f) {
    if (mode_ == ColourMode::Grey) {
      ++counts_[static_cast<std::size_t>(pixel)];
    } else {
      std::uint64_t* p = &sums_[4 * static_cast<std::size_t>(pixel)];
      const XyzWeights w = xyzWeights(weights_, nm);
      ++p[0];
      p[1] += w.x;
      p[2] += w.y;
      p[3] += w.z;
    }
    ++rays_;
  }
  void merge(const ImageBlock& block);
  // The same from any number of threads at once (relaxed atomic adds, std::atomic_ref): the workers
  // of a parallel run add the blocks the writer has handed on, in any order. No other access to the
  // image may run meanwhile.
  void mergeShared(const ImageBlock& block);
  // Adds another image of the same geometry and mode.
  void merge(const SkyImage& other);
  void clear();

  // Rays added (those the image shows).
  std::uint64_t rays() const { return rays_; }
  std::uint64_t count(std::int32_t pixel) const {
    return mode_ == ColourMode::Grey ? counts_[static_cast<std::size_t>(pixel)] : sums_[4 * static_cast<std::size_t>(pixel)];
  }
  // XYZ sum of a pixel in colour-matching units (zero in a grey image).
  Vec3 xyz(std::int32_t pixel) const;

  // Radiance per pixel, rays per steradian (the pixel's count over its solid angle; 0 where the
  // pixel shows no sky). In a spectral image the XYZ radiance, 3 values per pixel.
  std::vector<double> radiance() const;
  // The pixel solid angles (computed once per image).
  const std::vector<double>& solidAngles() const;
  // Supplies them, computed elsewhere as geometry().pixelSolidAngles() (on another thread, say,
  // while the rays are traced: they depend on the geometry only).
  void setSolidAngles(std::vector<double> omega);

 private:
  const void* pixelMemory(std::int32_t pixel) const {
    return mode_ == ColourMode::Grey ? static_cast<const void*>(&counts_[static_cast<std::size_t>(pixel)])
                                     : static_cast<const void*>(&sums_[4 * static_cast<std::size_t>(pixel)]);
  }

  ImageGeometry g_;
  ColourMode mode_;
  std::vector<std::uint32_t> counts_;  // grey: the count of each pixel
  std::vector<std::uint64_t> sums_;    // spectral: count, X, Y, Z of each pixel (one cache line)
  const XyzWeights* weights_;
  std::uint64_t rays_ = 0;
  mutable std::vector<double> omega_;
};

}  // namespace iceray::render
