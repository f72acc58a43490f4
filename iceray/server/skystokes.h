// The polarisation of a run's rays, kept as directions like the radiance (skyhistogram.h): per bin
// of a grid of azimuth and elevation half as fine as the radiance's (0.5 degrees), the sums of the
// rays' Stokes Q, U and V, each ray's referred to its own sky vertical (the direction towards the
// zenith, as the light travelling along d meets it: -z made perpendicular to d). A developed cube
// turns them to each pixel's image vertical, so that the cube of any view matches the program's
// --stokes cube (render/stokes.h: the same layout and keywords, Q and U referred to the image's
// vertical, angles counter-clockwise as seen on the image).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "iceray/crystal/polarisation.h"
#include "iceray/films/stokesfilm.h"
#include "iceray/server/backend.h"
#include "iceray/server/skyhistogram.h"

namespace iceray::server {

// The reference frame of a ray's Stokes vector in the sums: up = -z perpendicular to d (the light's
// sky vertical), right = up x d. Near the zenith and the nadir, where that is undefined, +y.
void skyFrame(const float d[3], float up[3], float right[3]);

class SkyStokes {
 public:
  // Radiance bins a Stokes bin spans along each axis.
  static constexpr int kFold = 2;
  // A grid of one bin per kFold x kFold bins of `radiance` (whose bin counts are the rays' I).
  explicit SkyStokes(const SkyHistogram& radiance);
  int columns() const { return cols_; }
  std::int32_t binOfRadianceBin(std::int32_t fine) const {
    return fine / fineCols_ / kFold * cols_ + fine % fineCols_ / kFold;
  }
  // Adds a ray's Stokes vector (I = 1, in the frame of skyFrame) to the bin of a radiance bin: fixed
  // point (2^-30), relaxed atomic adds from any thread.
  void add(std::int32_t radianceBin, const Stokes& st);
  // Sums in the ray's unit (I = 1 each).
  double q(std::int32_t bin) const { return double(q_[std::size_t(bin)].load(std::memory_order_relaxed)) * kUnit; }
  double u(std::int32_t bin) const { return double(u_[std::size_t(bin)].load(std::memory_order_relaxed)) * kUnit; }
  double v(std::int32_t bin) const { return double(v_[std::size_t(bin)].load(std::memory_order_relaxed)) * kUnit; }

 private:
  static constexpr double kUnit = 1.0 / 1073741824.0;  // 2^-30
  int fineCols_, cols_, rows_;
  std::unique_ptr<std::atomic<std::int64_t>[]> q_, u_, v_;
};

// The Stokes cube of the request's pixels as the program's --stokes cube: planes I, Q, U, V in rays
// per steradian; I from the radiance bins, Q, U and V from the same radiance times the polarisation
// of the coarser Stokes bin (its sums over its rays, its radiance bins' counts), turned to the
// image's vertical at the pixel.
std::optional<std::vector<std::uint8_t>> stokesCube(const SkyHistogram& radiance, const SkyStokes& stokes,
                                                    const films::StokesRunFacts& facts, double raysTraced,
                                                    double sunElevation, const ImageRequest& r, std::string* error);

}  // namespace iceray::server
