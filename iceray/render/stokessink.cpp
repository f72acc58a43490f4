#include "iceray/render/stokessink.h"

#include <algorithm>
#include <utility>

namespace iceray::render {

void StokesBlock::add(const IcerayState& s) {
  std::int32_t px;
  Stokes st;
  if (image->measure(s, px, st)) hits.push_back({px, st});
}

void StokesImage::mergeShared(const StokesBlock& b) {
  // Four planes, four misses a ray: ask for them some rays ahead so that they overlap.
  constexpr std::size_t kAhead = 8;
  const std::int32_t w = g_.width();
  const std::size_t n = b.hits.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) acc_.prefetch(b.hits[i + kAhead].pixel % w, b.hits[i + kAhead].pixel / w);
    acc_.addShared(b.hits[i].pixel % w, b.hits[i].pixel / w, b.hits[i].st);
  }
}

StokesImage::StokesImage(const ImageGeometry& g) : g_(g), acc_(g.width(), g.height()) {}

bool StokesImage::measure(const IcerayState& s, std::int32_t& pixel, Stokes& st) const {
  pixel = g_.pixelOf(s.rayst.av3);
  if (pixel < 0) return false;
  Polphys field = s.polphys;
  if (s.polphys.physical == 0) {
    for (int j = 0; j < 3; ++j) {
      field.fre[j] = s.polar.evec[j];
      field.fim[j] = 0.0f;
    }
  }
  float up[3], right[3];
  frameAt(pixel, s.rayst.av3, up, right);
  st = RayStokes(s.rayst.av3, field, up, right);
  return true;
}

void StokesImage::frameAt(std::int32_t pixel, const float d[3], float up[3], float right[3]) const {
  const double cx = double(pixel % g_.width()) + 0.5, cy = double(pixel / g_.width()) + 0.5;
  // The direction shown at image position (x, y); where the image shows none (beyond its theta
  // limit, which a pixel's edge may cross), the pixel's centre, or the ray itself.
  double centre[3] = {d[0], d[1], d[2]};
  {
    double u, v, c[3];
    g_.chartPointAt(cx, cy, u, v);
    if (g_.directionAt(u, v, c)) std::copy(c, c + 3, centre);
  }
  auto at = [&](double x, double y, double out[3]) {
    double u, v;
    g_.chartPointAt(x, y, u, v);
    if (!g_.directionAt(u, v, out)) std::copy(centre, centre + 3, out);
  };
  double top[3], bottom[3], left[3], rightp[3];
  at(cx, cy - 0.5, top);
  at(cx, cy + 0.5, bottom);
  at(cx - 0.5, cy, left);
  at(cx + 0.5, cy, rightp);
  for (int j = 0; j < 3; ++j) {
    up[j] = float(top[j] - bottom[j]);
    right[j] = float(rightp[j] - left[j]);
  }
}

StokesPlanes StokesImage::planes(std::int32_t threads) const { return planes(g_.pixelSolidAngles(threads)); }

StokesPlanes StokesImage::planes(const std::vector<double>& omega) const {
  std::vector<float> scale(omega.size());
  for (std::size_t i = 0; i < omega.size(); ++i) scale[i] = omega[i] > 0.0 ? float(1.0 / omega[i]) : 0.0f;
  return acc_.planes(scale);
}

StokesPlanes AdaptiveBoxSums(StokesPlanes planesIn, int maxHalf, float minCount) {
  // The sums are read from the tables only, so the result is written over the planes.
  StokesPlanes out = std::move(planesIn);
  const StokesPlanes& p = out;
  const std::size_t W = std::size_t(p.width), H = std::size_t(p.height);
  // Summed-area tables, (W + 1) x (H + 1): sat[(y) (W + 1) + x] sums the pixels above and left of (x, y).
  const std::vector<float>* planes[4] = {&p.I, &p.Q, &p.U, &p.V};
  std::vector<double> sat[4];
  for (int k = 0; k < 4; ++k) {
    sat[k].assign((W + 1) * (H + 1), 0.0);
    for (std::size_t y = 0; y < H; ++y) {
      double row = 0.0;
      for (std::size_t x = 0; x < W; ++x) {
        row += (*planes[k])[y * W + x];
        sat[k][(y + 1) * (W + 1) + x + 1] = sat[k][y * (W + 1) + x + 1] + row;
      }
    }
  }
  auto box = [&](int k, int x, int y, int h) {
    const std::size_t x0 = std::size_t(std::max(0, x - h)), x1 = std::size_t(std::min(p.width, x + h + 1));
    const std::size_t y0 = std::size_t(std::max(0, y - h)), y1 = std::size_t(std::min(p.height, y + h + 1));
    const std::vector<double>& s = sat[k];
    return s[y1 * (W + 1) + x1] - s[y0 * (W + 1) + x1] - s[y1 * (W + 1) + x0] + s[y0 * (W + 1) + x0];
  };
  float* dst[4] = {out.I.data(), out.Q.data(), out.U.data(), out.V.data()};
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const std::size_t i = std::size_t(y) * W + std::size_t(x);
      // The count grows with h: the smallest h that reaches minCount, by bisection.
      int lo = 0, hi = std::max(0, maxHalf);
      if (box(0, x, y, hi) < double(minCount)) {
        for (int k = 0; k < 4; ++k) dst[k][i] = 0.0f;
        continue;
      }
      while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (box(0, x, y, mid) >= double(minCount)) {
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
      for (int k = 0; k < 4; ++k) dst[k][i] = float(box(k, x, y, lo));
    }
  }
  return out;
}

}  // namespace iceray::render
