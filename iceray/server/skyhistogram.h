// Where a run's rays left the crystals, kept as directions rather than pixels: counts on a grid of
// azimuth and elevation (lab frame: z up, sunlight travelling towards +y), so that an image of any
// size, projection, view and exposure is developed from it on request without tracing again. Bins
// are added with relaxed atomic adds from the tracing threads while other threads develop images.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "iceray/render/projection.h"
#include "iceray/server/backend.h"

namespace iceray::server {

class SkyHistogram {
 public:
  // binsPerDegree: 4 gives 1440 x 720 bins (0.25 degrees).
  explicit SkyHistogram(int binsPerDegree);
  int columns() const { return cols_; }
  int rows() const { return rows_; }
  // Bin of a unit direction.
  std::int32_t binOf(const float d[3]) const;
  void add(std::int32_t bin, std::uint32_t n = 1) { bins_[static_cast<std::size_t>(bin)].fetch_add(n, std::memory_order_relaxed); }
  std::uint32_t count(std::int32_t bin) const { return bins_[static_cast<std::size_t>(bin)].load(std::memory_order_relaxed); }
  // Solid angle (sr) of the bins of a row.
  double rowSolidAngle(int row) const { return rowSr_[static_cast<std::size_t>(row)]; }

 private:
  int perDegree_, cols_, rows_;
  std::unique_ptr<std::atomic<std::uint32_t>[]> bins_;
  std::vector<double> rowSr_;
};

// The geometry of a request: the view centred on the sun unless an elevation is given, the field
// across the image's height; nullopt with *error for settings out of range.
std::optional<render::ImageGeometry> geometryOf(const ImageRequest& r, double sunElevation, std::string* error);
// Histogram bin shown at each pixel (-1: nothing there).
std::vector<std::int32_t> pixelBins(const render::ImageGeometry& g, const SkyHistogram& h);

class SkyColour;

// One layer of a developed image: a histogram and its colour (linear RGB, 1 = white), or with
// `colour` the colours of its rays (a spectral run's XYZ sums on the histogram's grid).
struct Layer {
  const SkyHistogram* histogram;
  float rgb[3];
  const SkyColour* colour = nullptr;
};

// The histogram bin shown at each pixel of the last few views asked for (a page asks for the same
// view again and again as the rays come in, and of one run after another): computed once per view
// and grid, shared by every run (the grid is the same for all).
class PixelMaps {
 public:
  std::shared_ptr<const std::vector<std::int32_t>> get(const std::string& view, const SkyHistogram& h,
                                                       const std::function<std::vector<std::int32_t>()>& make);

 private:
  std::mutex m_;
  struct Entry {
    std::string key;
    std::shared_ptr<const std::vector<std::int32_t>> bins;
  };
  Entry entries_[8];
  int next_ = 0;
};

// Develops layers into an 8-bit sRGB PNG: radiance per pixel (rays per steradian per ray traced),
// the automatic exposure (the 99.5th percentile of the lit pixels at a fixed level, times the
// request's factor), a soft tone curve. sunElevation places the default view.
std::optional<Png> developPng(const std::vector<Layer>& layers, double raysTraced, double sunElevation,
                              const ImageRequest& r, std::string* error);

}  // namespace iceray::server
