// The Stokes sums of a run's rays by direction, and the cube developed from them.
#include "iceray/server/skystokes.h"

#include <cmath>

#include "iceray/render/stokes.h"

namespace iceray::server {

namespace {

double dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// a made perpendicular to unit d and of unit length; false when a is (nearly) along d.
bool perpendicularUnit(const double a[3], const double d[3], double out[3]) {
  const double k = dot3(a, d);
  for (int j = 0; j < 3; ++j) out[j] = a[j] - k * d[j];
  const double n = std::sqrt(dot3(out, out));
  if (n < 1e-6) return false;
  for (int j = 0; j < 3; ++j) out[j] /= n;
  return true;
}

void skyFrameOf(const double d[3], double up[3], double right[3]) {
  const double down[3] = {0.0, 0.0, -1.0}, along[3] = {0.0, 1.0, 0.0};
  if (!perpendicularUnit(down, d, up)) perpendicularUnit(along, d, up);
  cross3(up, d, right);
}

}  // namespace

void skyFrame(const float d[3], float up[3], float right[3]) {
  const double dd[3] = {d[0], d[1], d[2]};
  double u[3], r[3];
  skyFrameOf(dd, u, r);
  for (int j = 0; j < 3; ++j) up[j] = static_cast<float>(u[j]), right[j] = static_cast<float>(r[j]);
}

SkyStokes::SkyStokes(const SkyHistogram& radiance)
    : fineCols_(radiance.columns()), cols_(radiance.columns() / kFold), rows_(radiance.rows() / kFold),
      q_(new std::atomic<std::int64_t>[std::size_t(cols_) * std::size_t(rows_)]),
      u_(new std::atomic<std::int64_t>[std::size_t(cols_) * std::size_t(rows_)]),
      v_(new std::atomic<std::int64_t>[std::size_t(cols_) * std::size_t(rows_)]) {
  for (std::size_t i = 0; i < std::size_t(cols_) * std::size_t(rows_); ++i) {
    q_[i].store(0, std::memory_order_relaxed);
    u_[i].store(0, std::memory_order_relaxed);
    v_[i].store(0, std::memory_order_relaxed);
  }
}

void SkyStokes::add(std::int32_t radianceBin, const Stokes& st) {
  const std::size_t b = std::size_t(binOfRadianceBin(radianceBin));
  auto fixed = [](float x) { return static_cast<std::int64_t>(std::llround(double(x) / kUnit)); };
  q_[b].fetch_add(fixed(st.Q), std::memory_order_relaxed);
  u_[b].fetch_add(fixed(st.U), std::memory_order_relaxed);
  v_[b].fetch_add(fixed(st.V), std::memory_order_relaxed);
}

std::optional<std::vector<std::uint8_t>> stokesCube(const SkyHistogram& radiance, const SkyStokes& stokes,
                                                    const films::StokesRunFacts& facts, double raysTraced,
                                                    double sunElevation, const ImageRequest& r, std::string* error) {
  const auto g = geometryOf(r, sunElevation, error);
  if (!g) return std::nullopt;
  const std::vector<std::int32_t> bins = pixelBins(*g, radiance);
  const int w = g->width(), h = g->height(), cols = radiance.columns();
  render::StokesPlanes planes;
  planes.width = w;
  planes.height = h;
  const std::size_t n = bins.size();
  planes.I.assign(n, 0.0f), planes.Q.assign(n, 0.0f), planes.U.assign(n, 0.0f), planes.V.assign(n, 0.0f);
  std::vector<char> counted(std::size_t(radiance.columns()) * std::size_t(radiance.rows()), 0);
  long long inImage = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
      const std::int32_t b = bins[i];
      if (b < 0) continue;
      if (!counted[std::size_t(b)]) counted[std::size_t(b)] = 1, inImage += radiance.count(b);
      const double I = radiance.count(b) / radiance.rowSolidAngle(b / cols);
      planes.I[i] = static_cast<float>(I);
      if (I <= 0.0) continue;
      // The rays of the Stokes bin: the counts of its radiance bins.
      constexpr int k = SkyStokes::kFold;
      const std::int32_t row0 = b / cols / k * k, col0 = b % cols / k * k;
      double rays = 0.0;
      for (int dr = 0; dr < k; ++dr)
        for (int dc = 0; dc < k; ++dc) rays += radiance.count((row0 + dr) * cols + col0 + dc);
      const std::int32_t sb = stokes.binOfRadianceBin(b);
      const double q = stokes.q(sb) / rays, u = stokes.u(sb) / rays, v = stokes.v(sb) / rays;
      // The image's frame at the pixel (as render::StokesImage::frameAt takes it: the directions
      // shown half a pixel to either side) and the sums' frame at the pixel's direction.
      double dc[3], top[3], bottom[3], left[3], rightp[3];
      auto at = [&](double px, double py, double out[3]) {
        double cu, cv;
        g->chartPointAt(px, py, cu, cv);
        if (!g->directionAt(cu, cv, out)) std::copy(dc, dc + 3, out);
      };
      {
        double cu, cv;
        g->chartPointAt(x + 0.5, y + 0.5, cu, cv);
        if (!g->directionAt(cu, cv, dc)) continue;
      }
      at(x + 0.5, y, top), at(x + 0.5, y + 1.0, bottom), at(x, y + 0.5, left), at(x + 1.0, y + 0.5, rightp);
      double upDiff[3], rightDiff[3], upImg[3], rightImg[3], upRef[3], rightRef[3];
      for (int j = 0; j < 3; ++j) upDiff[j] = top[j] - bottom[j], rightDiff[j] = rightp[j] - left[j];
      if (!perpendicularUnit(upDiff, dc, upImg) || !perpendicularUnit(rightDiff, dc, rightImg)) continue;
      skyFrameOf(dc, upRef, rightRef);
      // psi: the sums' vertical counted from the image's towards its right. Stokes Q and U refer
      // to the vertical with angles counter-clockwise on the image (RayStokes), so an angle chi in
      // the sums' frame is chi - psi in the image's: Q' = Q cos 2psi + U sin 2psi,
      // U' = U cos 2psi - Q sin 2psi. A mirrored pair of frames changes the signs of U and V.
      double c1[3], c2[3];
      cross3(upImg, rightImg, c1);
      cross3(upRef, rightRef, c2);
      const double mirror = dot3(c1, dc) * dot3(c2, dc) < 0.0 ? -1.0 : 1.0;
      const double psi = std::atan2(dot3(upRef, rightImg), dot3(upRef, upImg));
      const double c = std::cos(2.0 * psi), s = std::sin(2.0 * psi);
      const double um = u * mirror;
      planes.Q[i] = static_cast<float>(I * (q * c + um * s));
      planes.U[i] = static_cast<float>(I * (um * c - q * s));
      planes.V[i] = static_cast<float>(I * v * mirror);
    }
  }
  std::vector<render::FitsKeyword> keywords = films::stokesKeywords(facts, static_cast<std::int32_t>(raysTraced), *g);
  for (auto& k : keywords)
    if (k.name == "NIMAGE") k.value = inImage;
  std::vector<std::uint8_t> cube;
  const std::string failed = render::EncodeStokesFits(planes, keywords, cube);
  if (!failed.empty()) {
    *error = failed;
    return std::nullopt;
  }
  return cube;
}

}  // namespace iceray::server
