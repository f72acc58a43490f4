// Polarisation images: the sums of the rays' Stokes vectors per pixel (in fixed point, so that the
// sums do not depend on the order in which workers add them), the Stokes cube as a FITS file (planes
// I, Q, U, V along a third axis of type STOKES, through cfitsio), and a picture of the degree of
// linear polarisation in a perceptual colour map with a scale bar. Images are stored row by row
// from the top; Q and U refer to the image's vertical, angles counter-clockwise as seen on the image
// (the Stokes vectors come from RayStokes of iceray/crystal/polarisation.h).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "iceray/crystal/polarisation.h"

namespace iceray::render {

// Four planes of width x height floats, row 0 at the top of the image.
struct StokesPlanes {
  int width = 0, height = 0;
  std::vector<float> I, Q, U, V;
};

// Per pixel: the ray count and the sums of Q, U, V in units of 2^-30 (one ray adds at most 2^30;
// 64-bit sums hold 2^33 rays per pixel), so merging and adding in any order give the same sums. A
// run traces at most 2^31 - 1 rays: the count takes 32 bits.
class StokesAccumulator {
 public:
  StokesAccumulator(int width, int height);
  int width() const { return width_; }
  int height() const { return height_; }
  // Adds one ray's Stokes vector (I = 1) at pixel (x, y), x from the left, y from the top; pixels
  // outside the image are ignored.
  void add(int x, int y, const Stokes& st);
  // The same from any number of threads at once (relaxed atomic adds): the workers of a parallel
  // run. No other access to the sums may run meanwhile.
  void addShared(int x, int y, const Stokes& st);
  // Asks for the memory of pixel (x, y) ahead of an add.
  void prefetch(int x, int y) const;
  // Adds the sums of another accumulator of the same size (a worker's, a block's).
  void merge(const StokesAccumulator& other);
  std::int64_t count(int x, int y) const { return n_[index(x, y)]; }
  // The planes: each pixel's sums times scale[pixel] (e.g. 1 / (the pixel's solid angle x rays), to
  // match the radiance image), or times 1 with an empty scale (I is then the ray count).
  StokesPlanes planes(const std::vector<float>& scale = {}) const;

 private:
  std::size_t index(int x, int y) const { return std::size_t(y) * std::size_t(width_) + std::size_t(x); }
  int width_, height_;
  std::vector<std::int32_t> n_;
  std::vector<std::int64_t> q_, u_, v_;
};

// A header keyword: name (up to 8 characters; "COMMENT" and "HISTORY" write their value as text),
// value and comment.
struct FitsKeyword {
  std::string name;
  std::variant<std::string, double, long long, bool> value;
  std::string comment;
};

// Writes the planes as a FITS primary image cube, float32, NAXIS1 = width, NAXIS2 = height (FITS
// rows run from the bottom, so the top row of the image comes last), NAXIS3 = 4 with CTYPE3 =
// 'STOKES', CRVAL3 = CDELT3 = CRPIX3 = 1, then the caller's keywords (projection, field, run) in
// order. The file is built in memory, written to a temporary file in the same directory and renamed
// to path when complete. Returns an empty string on success, else a message for the caller to
// report (nothing is left behind).
std::string WriteStokesFits(const std::string& path, const StokesPlanes& planes,
                            const std::vector<FitsKeyword>& keywords);
// The same cube's bytes in memory (cube is cleared first); an empty string on success.
std::string EncodeStokesFits(const StokesPlanes& planes, const std::vector<FitsKeyword>& keywords,
                             std::vector<std::uint8_t>& cube);

// An 8-bit RGB picture, row 0 at the top, 3 bytes per pixel.
struct RgbImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

// The colour of t in [0, 1] (clamped) in a viridis-like map (dark blue-violet to yellow, of
// increasing lightness).
void ViridisColour(float t, std::uint8_t rgb[3]);

// The degree of linear polarisation sqrt(Q^2 + U^2) / I of every pixel in the viridis-like map from 0
// to maxDegree (higher values saturate); pixels without light (I <= 0) black. Below the image a scale
// bar: the colour ramp from 0 to maxDegree with ticks and labels in per cent (the display's built-in
// 8x16 character set) on black. The picture is as wide as the planes and taller by the bar's height.
RgbImage LinearDegreePicture(const StokesPlanes& planes, float maxDegree);

// The height of the scale bar that LinearDegreePicture adds.
inline constexpr int kScaleBarHeight = 40;

}  // namespace iceray::render
