// The direction histogram of a run and the images developed from it.
#include "iceray/server/skyhistogram.h"

#include <algorithm>
#include <cmath>

#include "iceray/render/overlay.h"
#include "iceray/render/pngfile.h"
#include "iceray/render/projection.h"
#include "iceray/server/skycolour.h"

namespace iceray::server {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// The clamp comes first, so the rounded result stays within 0 to 255: linear 0 gives 0, 0.8 gives
// 231, and 1 or more gives 255.
std::uint8_t srgbByte(double linear) {
  const double c = std::clamp(linear, 0.0, 1.0);
  const double e = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
  return static_cast<std::uint8_t>(std::lround(e * 255.0));
}

}  // namespace

// The geometry of a request: the view centred on the sun unless an elevation is given, the field
// across the image's height.
std::optional<render::ImageGeometry> geometryOf(const ImageRequest& r, double sunElevation, std::string* error) {
  const auto projection = render::projectionFromName(r.projection);
  if (!projection) {
    *error = "projection: one of equidistant, gnomonic, equal-area, stereographic";
    return std::nullopt;
  }
  if (r.width < 16 || r.height < 16 || r.width > 4096 || r.height > 4096) {
    *error = "size: width and height from 16 to 4096";
    return std::nullopt;
  }
  // Written as a negated range so that a NaN field, which fails both comparisons, is refused too.
  if (!(r.field > 0.0 && r.field <= 360.0)) {
    *error = "field: degrees in (0, 360]";
    return std::nullopt;
  }
  render::ImageSettings s;
  s.projection = *projection;
  s.velev = static_cast<float>(r.viewAtSun ? sunElevation : r.elevation);
  s.vazim = static_cast<float>(r.azimuth);
  // Half the field is the angle from the view's centre to the top edge, so a field of 60 gives 30
  // degrees. It is cut to what the projection can show, so a field too wide for it narrows instead
  // of failing.
  const double half = std::min(r.field / 2.0 * kDeg, render::thetaLimit(*projection));
  s.vmax = static_cast<float>(render::rhoOfTheta(*projection, half));
  s.vmin = -s.vmax;
  // The horizontal extent follows from the vertical one by the aspect ratio, which keeps pixels
  // square on the chart: at 1600 x 800, umax is twice vmax.
  s.umax = s.vmax * static_cast<float>(r.width) / static_cast<float>(r.height);
  s.umin = -s.umax;
  s.width = r.width;
  s.height = r.height;
  return render::ImageGeometry::make(s, error);
}

// Histogram bin shown at each pixel (-1: nothing there).
std::vector<std::int32_t> pixelBins(const render::ImageGeometry& g, const SkyHistogram& h) {
  std::vector<std::int32_t> bins(static_cast<std::size_t>(g.pixelCount()), -1);
  for (std::int32_t y = 0; y < g.height(); ++y) {
    for (std::int32_t x = 0; x < g.width(); ++x) {
      double u, v, d[3];
      g.chartPointAt(x + 0.5, y + 0.5, u, v);
      // A pixel whose chart point has no direction keeps the -1 it was filled with, and developPng
      // leaves it black.
      if (!g.directionAt(u, v, d)) continue;
      const float f[3] = {static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2])};
      bins[static_cast<std::size_t>(y) * g.width() + x] = h.binOf(f);
    }
  }
  return bins;
}

// The later initialisers read cols_ and rows_, so those members must stay declared before bins_
// and rowSr_.
SkyHistogram::SkyHistogram(int binsPerDegree)
    : perDegree_(binsPerDegree), cols_(360 * binsPerDegree), rows_(180 * binsPerDegree),
      bins_(new std::atomic<std::uint32_t>[static_cast<std::size_t>(cols_) * rows_]), rowSr_(rows_) {
  for (std::size_t i = 0; i < static_cast<std::size_t>(cols_) * rows_; ++i) bins_[i].store(0, std::memory_order_relaxed);
  const double dAz = 2.0 * kPi / cols_;
  for (int r = 0; r < rows_; ++r) {
    const double e0 = -kPi / 2 + r * kPi / rows_, e1 = e0 + kPi / rows_;
    // A bin's solid angle is its azimuth width times the difference of the sines of its edge
    // elevations, so it shrinks towards the poles. With 4 bins per degree, a bin next to the
    // horizon covers about 1.9e-5 sr.
    rowSr_[static_cast<std::size_t>(r)] = dAz * (std::sin(e1) - std::sin(e0));
  }
}

std::int32_t SkyHistogram::binOf(const float d[3]) const {
  const double az = std::atan2(static_cast<double>(d[1]), static_cast<double>(d[0]));  // (-pi, pi]
  // Rounding can leave a float component just beyond 1, where asin would give NaN.
  const double el = std::asin(std::clamp(static_cast<double>(d[2]), -1.0, 1.0));
  int c = static_cast<int>((az + kPi) / (2.0 * kPi) * cols_);
  int r = static_cast<int>((el + kPi / 2) / kPi * rows_);
  // Azimuth +pi and the zenith land one past the last column and row, and the clamps bring them
  // back. Bins run row by row from the nadir: with 4 per degree, direction (1, 0, 0) is column 720
  // of row 360, bin 360 * 1440 + 720 = 519120.
  c = std::clamp(c, 0, cols_ - 1);
  r = std::clamp(r, 0, rows_ - 1);
  return r * cols_ + c;
}

std::shared_ptr<const std::vector<std::int32_t>> PixelMaps::get(const std::string& view, const SkyHistogram& h,
                                                                const std::function<std::vector<std::int32_t>()>& make) {
  // The column count is enough to identify the grid, since rows are always half the columns and
  // binOf depends on nothing else.
  const std::string key = view + "/" + std::to_string(h.columns());
  {
    std::lock_guard lock(m_);
    for (const Entry& e : entries_)
      if (e.bins && e.key == key) return e.bins;
  }
  // The map is made with the lock released, so a slow one does not hold up other requests. Two
  // threads missing the same view may both make it; the results are equal and merely take two
  // slots.
  auto bins = std::make_shared<const std::vector<std::int32_t>>(make());
  std::lock_guard lock(m_);
  // Slots are replaced in turn, the ninth insertion taking the first one's place. A caller still
  // using a replaced map keeps it alive through its shared_ptr.
  entries_[next_] = {key, bins};
  next_ = (next_ + 1) % 8;
  return bins;
}

// Works in linear light until the end: geometryOf fixes the view, pixelBins (through the cache)
// ties pixels to bins, the layers' radiances are summed, and one exposure is taken from the sum
// before the tone curve. Tracing threads may add rays meanwhile, so counts are read as they stand.
std::optional<Png> developPng(const std::vector<Layer>& layers, double raysTraced, double sunElevation,
                              const ImageRequest& r, std::string* error) {
  static PixelMaps maps;
  const auto g = geometryOf(r, sunElevation, error);
  if (!g) return std::nullopt;
  const std::size_t n = static_cast<std::size_t>(g->pixelCount());
  std::vector<float> rgb(n * 3, 0.0f);
  // Without layers or traced rays the image stays black but is still encoded; the test also keeps
  // the divisions by raysTraced below from dividing by zero.
  if (!layers.empty() && raysTraced > 0.0) {
    // The key holds what decides a pixel's direction, with the resolved view elevation, so a view
    // that follows the sun gets a new map when the sun's height changes. Exposure and overlay are
    // left out because they do not move pixels.
    const std::string view = std::to_string(r.width) + "x" + std::to_string(r.height) + " " + r.projection + " " +
                             std::to_string(r.field) + " " + std::to_string(g->settings().velev) + " " +
                             std::to_string(r.azimuth);
    // Layers share a grid size only by luck; bins are looked up per grid.
    std::shared_ptr<const std::vector<std::int32_t>> map;
    const SkyHistogram* binsOf = nullptr;
    for (const Layer& layer : layers) {
      const SkyHistogram& h = *layer.histogram;
      if (binsOf == nullptr || binsOf->columns() != h.columns()) {
        auto make = [&] { return pixelBins(*g, h); };
        map = maps.get(view, h, make);
        binsOf = &h;
      }
      const std::vector<std::int32_t>& bins = *map;
      if (layer.colour != nullptr) {
        // The rays' colours as the program's spectral image makes them (render/develop.cpp): the
        // XYZ radiance to linear sRGB with the sun's white adapted to D65, into the gamut.
        for (std::size_t i = 0; i < n; ++i) {
          if (bins[i] < 0 || h.count(bins[i]) == 0) continue;
          const double per = 1.0 / (h.rowSolidAngle(bins[i] / h.columns()) * raysTraced);
          render::Vec3 xyz = layer.colour->xyz(bins[i]);
          for (double& v : xyz) v *= per;
          const render::Vec3 c = render::clipNegative(render::solarXyzToLinearSrgb(xyz));
          for (int k = 0; k < 3; ++k) rgb[i * 3 + k] += static_cast<float>(c[static_cast<std::size_t>(k)]);
        }
        continue;
      }
      for (std::size_t i = 0; i < n; ++i) {
        if (bins[i] < 0) continue;
        // Dividing by solid angle makes bins of different rows comparable, and dividing by the
        // rays traced keeps the level steady as a run grows.
        const double rad = h.count(bins[i]) / (h.rowSolidAngle(bins[i] / h.columns()) * raysTraced);
        for (int c = 0; c < 3; ++c) rgb[i * 3 + c] += static_cast<float>(rad * layer.rgb[c]);
      }
    }
  }
  // Exposure: the 99.5th percentile of the lit pixels' luminance sits at 0.8 of white.
  std::vector<float> lum;
  lum.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float y = 0.2126f * rgb[i * 3] + 0.7152f * rgb[i * 3 + 1] + 0.0722f * rgb[i * 3 + 2];
    if (y > 0.0f) lum.push_back(y);
  }
  double reference = 0.0;
  if (!lum.empty()) {
    // With 1000 lit pixels this picks index 995 in ascending order, so a few very bright pixels do
    // not darken the rest. nth_element places only that value, leaving lum otherwise unsorted.
    const std::size_t k = std::min(lum.size() - 1, static_cast<std::size_t>(0.995 * lum.size()));
    std::nth_element(lum.begin(), lum.begin() + static_cast<std::ptrdiff_t>(k), lum.end());
    reference = lum[k];
  }
  const double scale = reference > 0.0 ? r.exposure / reference : 0.0;
  // Tone curve 1 - exp(-x), scaled so that the reference maps to 0.8, then sRGB: looked up in
  // steps of 1/512 of x up to 16 (where the curve is white), finer than the 8-bit output anywhere
  // but in the darkest shadows, where the first steps are exact values.
  static const std::vector<std::uint8_t> tone = [] {
    // The extra entry is index 8192, which the capped lookup below reaches for the brightest
    // pixels.
    std::vector<std::uint8_t> t(16 * 512 + 1);
    for (std::size_t k = 0; k < t.size(); ++k) t[k] = srgbByte(1.0 - std::exp(-static_cast<double>(k) / 512.0));
    return t;
  }();
  std::vector<std::uint8_t> bytes(n * 3);
  // 1.609 is -ln(0.2), so the reference comes out as 1 - exp(-1.609) = 0.8 at exposure 1. The
  // factor 512 turns x into table steps: the reference falls on entry 824, byte 231.
  const float k = static_cast<float>(scale * 1.609 * 512.0);
  for (std::size_t i = 0; i < n * 3; ++i) {
    const float x = rgb[i] * k;
    if (x <= 0.0f) {
      bytes[i] = 0;
    } else if (x < 8.0f) {
      // Here neighbouring table entries lie several output levels apart (entry 1 is already 6), so
      // the curve is computed directly to avoid banding.
      bytes[i] = srgbByte(1.0 - std::exp(-static_cast<double>(x) / 512.0));
    } else {
      bytes[i] = tone[static_cast<std::size_t>(std::min(x + 0.5f, 16.0f * 512.0f))];
    }
  }
  // Drawn on the finished bytes, so the overlay neither sways the exposure nor is changed by it.
  if (r.overlay != 0) render::drawOverlay(*g, sunElevation, r.overlay, bytes, r.title);
  Png png;
  png.bytes = render::encodeSrgbPng(g->width(), g->height(), bytes, {{"Software", "iceray serve"}});
  if (png.bytes.empty()) {
    *error = "the PNG could not be encoded";
    return std::nullopt;
  }
  return png;
}

}  // namespace iceray::server
