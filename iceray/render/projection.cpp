// Sky-image projections, pixel mapping and pixel solid angles.
#include "iceray/render/projection.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "iceray/render/rowbands.h"
#include "iceray/math/constants.h"
#include "platform/elementary.h"

namespace iceray::render {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr float kGnomonicMinY = 0.01f;  // the chart marks no gnomonic point with Y below this
constexpr std::int32_t kMaxSide = 16384;

// Radius of the theta limit in the chart plane.
double rhoLimit(Projection p) { return rhoOfTheta(p, thetaLimit(p)); }

// G(rho) = (1 - cos theta(rho)) / rho^2, with theta held at its limit beyond rhoLimit. The
// radial field G(rho) (u, v) has the divergence dOmega/dA, so the solid angle of a region is the
// flux of that field through its boundary.
double boundaryKernel(Projection p, double rho, double rhoMax, double fMax) {
  if (rho > rhoMax) return fMax / (rho * rho);
  switch (p) {
    case Projection::Equidistant: {
      if (rho < 1e-8) return kPi * kPi / 8.0;
      const double s = std::sin(kPi * rho / 4.0);  // 1 - cos theta = 2 sin^2(theta / 2)
      return 2.0 * s * s / (rho * rho);
    }
    case Projection::Gnomonic: {
      const double s = std::sqrt(1.0 + rho * rho);
      return 1.0 / (s * (1.0 + s));
    }
    case Projection::EqualArea:
      return 1.0;
    case Projection::Stereographic:
      return 2.0 / (1.0 + rho * rho);
  }
  return 0.0;
}

// 4-point Gauss-Legendre on [0, 1]: along a pixel's edge G is smooth and varies little, so the
// error is far below rounding.
constexpr double kNodes[4] = {0.0694318442029737, 0.3300094782075719, 0.6699905217924281, 0.9305681557970263};
constexpr double kWeights[4] = {0.1739274225687269, 0.3260725774312731, 0.3260725774312731, 0.1739274225687269};

// Flux of G(rho) (u, v) through the segment a -> b: (a x b) times the mean of G along it, split
// where the segment crosses the limit circle (G has a kink there).
double edgeFlux(Projection p, double au, double av, double bu, double bv, double rhoMax, double fMax) {
  const double cross = au * bv - av * bu;
  if (cross == 0.0) return 0.0;
  const double du = bu - au, dv = bv - av;
  double cuts[4] = {0.0, 1.0, 1.0, 1.0};
  int ncut = 1;
  const double qa = du * du + dv * dv, qb = 2.0 * (au * du + av * dv), qc = au * au + av * av - rhoMax * rhoMax;
  const double disc = qb * qb - 4.0 * qa * qc;
  if (qa > 0.0 && disc > 0.0) {
    const double sq = std::sqrt(disc);
    for (double t : {(-qb - sq) / (2.0 * qa), (-qb + sq) / (2.0 * qa)})
      if (t > 0.0 && t < 1.0) cuts[ncut++] = t;
  }
  cuts[ncut++] = 1.0;
  double mean = 0.0;
  for (int k = 0; k + 1 < ncut; ++k) {
    const double t0 = cuts[k], len = cuts[k + 1] - cuts[k];
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) {
      const double t = t0 + len * kNodes[i];
      const double u = au + t * du, v = av + t * dv;  // no overflow or underflow here: sqrt, not hypot
      sum += kWeights[i] * boundaryKernel(p, std::sqrt(u * u + v * v), rhoMax, fMax);
    }
    mean += len * sum;
  }
  return cross * mean;
}

}  // namespace

std::optional<Projection> projectionFromName(std::string_view name) {
  if (name == "equidistant") return Projection::Equidistant;
  if (name == "gnomonic") return Projection::Gnomonic;
  if (name == "equal-area") return Projection::EqualArea;
  if (name == "stereographic") return Projection::Stereographic;
  return std::nullopt;
}

std::string_view projectionName(Projection p) {
  switch (p) {
    case Projection::Equidistant: return "equidistant";
    case Projection::Gnomonic: return "gnomonic";
    case Projection::EqualArea: return "equal-area";
    case Projection::Stereographic: return "stereographic";
  }
  return "";
}

double rhoOfTheta(Projection p, double theta) {
  switch (p) {
    case Projection::Equidistant: return theta / (kPi / 2.0);
    case Projection::Gnomonic: return std::tan(theta);
    case Projection::EqualArea: return std::sin(theta / 2.0) / std::sin(kPi / 4.0);
    case Projection::Stereographic: return std::tan(theta / 2.0);
  }
  return 0.0;
}

double thetaOfRho(Projection p, double rho) {
  switch (p) {
    case Projection::Equidistant: return rho * (kPi / 2.0);
    case Projection::Gnomonic: return std::atan(rho);
    case Projection::EqualArea: {
      const double s = rho * std::sin(kPi / 4.0);
      return s >= 1.0 ? kPi : 2.0 * std::asin(s);
    }
    case Projection::Stereographic: return 2.0 * std::atan(rho);
  }
  return 0.0;
}

double thetaLimit(Projection p) {
  return p == Projection::Gnomonic ? std::acos(static_cast<double>(kGnomonicMinY)) : kPi / 2.0;
}

std::optional<ImageGeometry> ImageGeometry::make(const ImageSettings& s, std::string* error) {
  auto fail = [&](const std::string& msg) -> std::optional<ImageGeometry> {
    if (error) *error = msg;
    return std::nullopt;
  };
  for (float x : {s.velev, s.vazim, s.vroll, s.umin, s.umax, s.vmin, s.vmax})
    if (!std::isfinite(x)) return fail("the view and the viewing area must be finite numbers");
  if (!(s.vmax > 0.0f)) return fail("the viewing area's upper bound must be positive");
  if (s.umax < s.umin || s.vmax < s.vmin) return fail("the viewing area is empty");
  if (s.height < 1 || s.height > kMaxSide || s.width < 0 || s.width > kMaxSide)
    return fail("the image size must be between 1 x 1 and 16384 x 16384");
  ImageGeometry g;
  g.s_ = s;
  g.h_ = s.height;
  g.scale_ = static_cast<float>(s.height) * 0.5f / s.vmax;
  if (s.width > 0) {
    g.w_ = s.width;
  } else {
    const double half = std::max(std::fabs(static_cast<double>(s.umin)), std::fabs(static_cast<double>(s.umax)));
    const double w = std::round(static_cast<double>(s.height) * half / static_cast<double>(s.vmax));
    if (w > kMaxSide)
      return fail("a height of " + std::to_string(s.height) + " takes a width of " + std::to_string(std::lround(w)) +
                  " from the viewing area, more than 16384: give a smaller height or WxH");
    g.w_ = std::max<std::int32_t>(1, static_cast<std::int32_t>(w));
  }
  g.halfW_ = static_cast<float>(g.w_) * 0.5f;
  g.halfH_ = static_cast<float>(g.h_) * 0.5f;
  // The chart's angles: degrees over raddeg = 180 / pi in single precision.
  const float pi = math::programPi();
  const float raddeg = 180.0f / pi;
  g.turn_ = math::ViewTurn::ofDegrees(s.velev, s.vazim, s.vroll, raddeg);
  return g;
}

bool ImageGeometry::chartPoint(const float d[3], float& u, float& v) const {
  // The chart's turn into the view frame.
  float X, Y, Z;
  if (!turn_.apply(d, X, Y, Z)) return false;
  if (std::fabs(Z) < 1.0E-6f && std::fabs(X) < 1.0E-6f) return false;
  if (Y > 1.0f) return false;
  // u = rho cos(phi), v = -rho sin(phi) with phi = atan2(Z, -X): (u, v) = -(X, Z) rho / r.
  float k;
  switch (s_.projection) {
    case Projection::Equidistant: {
      const float r = std::sqrt(X * X + Z * Z);
      k = std::atan2(r, Y) / (1.57079633f * r);
      break;
    }
    case Projection::Gnomonic:
      if (Y < kGnomonicMinY) return false;
      k = 1.0f / Y;
      break;
    case Projection::EqualArea:  // rho / sin(theta) = 1 / sqrt(1 + cos theta)
      k = 1.0f / std::sqrt(1.0f + Y);
      break;
    case Projection::Stereographic:  // tan(theta / 2) / sin(theta) = 1 / (1 + cos theta)
      k = 1.0f / (1.0f + Y);
      break;
    default:
      return false;
  }
  u = -X * k;
  v = -Z * k;
  return true;
}

std::int32_t ImageGeometry::pixelOfChartPoint(float u, float v) const {
  if (v < s_.vmin || v > s_.vmax || u < s_.umin || u > s_.umax) return -1;
  const float px = u * scale_ + halfW_;
  const float py = halfH_ - v * scale_;
  if (!(px >= 0.0f) || !(py >= 0.0f)) return -1;
  auto ix = static_cast<std::int32_t>(px), iy = static_cast<std::int32_t>(py);
  // A point on the right or the bottom edge belongs to the last column or row.
  if (ix >= w_) {
    if (px > static_cast<float>(w_)) return -1;
    ix = w_ - 1;
  }
  if (iy >= h_) {
    if (py > static_cast<float>(h_)) return -1;
    iy = h_ - 1;
  }
  return iy * w_ + ix;
}

std::int32_t ImageGeometry::pixelOfChartPointNear(double u, double v, double err) const {
  const int below[2] = {sideOf(v, err, s_.vmin), sideOf(u, err, s_.umin)};
  const int above[2] = {sideOf(v, err, s_.vmax), sideOf(u, err, s_.umax)};
  if (below[0] < 0 || below[1] < 0 || above[0] > 0 || above[1] > 0) return -1;
  if (below[0] == 0 || below[1] == 0 || above[0] == 0 || above[1] == 0) return kUndecided;
  // pixelOfChartPoint's px, py lie within E of these: err scaled, and the float roundings of the
  // product and the sum (2^-24 of each magnitude), with room.
  const double sc = scale_;
  const double us = u * sc, vs = v * sc;
  const double px = us + static_cast<double>(halfW_), py = static_cast<double>(halfH_) - vs;
  const double E = err * sc + 0x1p-22 * (std::fabs(us) + std::fabs(vs) + std::fabs(px) + std::fabs(py) + 1.0);
  // Not shown when either coordinate is surely below 0 or beyond the last column or row.
  const double wd = w_, hd = h_;
  if (px + E < 0.0 || py + E < 0.0 || px - E > wd || py - E > hd) return -1;
  if (px - E < 0.0 || py - E < 0.0) return kUndecided;
  // Both in [0, w + E] x [0, h + E]: the pixel if neither reaches an integer.
  const auto ix = static_cast<std::int32_t>(px), iy = static_cast<std::int32_t>(py);
  const double fx = px - ix, fy = py - iy;
  if (!(fx > E && fx < 1.0 - E && fy > E && fy < 1.0 - E)) return kUndecided;
  if (ix >= w_ || iy >= h_) return -1;
  return iy * w_ + ix;
}

std::int32_t ImageGeometry::pixelOf(const float d[3]) const {
  float u, v;
  if (!chartPoint(d, u, v)) return -1;
  return pixelOfChartPoint(u, v);
}

void ImageGeometry::chartPointAt(double x, double y, double& u, double& v) const {
  u = (x - static_cast<double>(halfW_)) / static_cast<double>(scale_);
  v = (static_cast<double>(halfH_) - y) / static_cast<double>(scale_);
}

bool ImageGeometry::directionAt(double u, double v, double d[3]) const {
  const double rho = std::hypot(u, v);
  const double theta = thetaOfRho(s_.projection, rho);
  if (theta > thetaLimit(s_.projection)) return false;
  const double st = std::sin(theta), ct = std::cos(theta);
  const double X = rho > 0.0 ? -st * u / rho : 0.0;
  const double Z = rho > 0.0 ? -st * v / rho : 0.0;
  const double Y = ct;
  // Undo roll, pan and tilt.
  const double se = turn_.sinve, ce = turn_.cosve, sa = turn_.sinva, ca = turn_.cosva, sr = turn_.sinvr,
               cr = turn_.cosvr;
  const double x2 = X * cr + Z * sr, z1 = -X * sr + Z * cr;
  const double dx = x2 * ca + Y * sa, y1 = -x2 * sa + Y * ca;
  d[0] = dx;
  d[1] = y1 * ce + z1 * se;
  d[2] = -y1 * se + z1 * ce;
  return true;
}

std::vector<double> ImageGeometry::pixelSolidAngles(std::int32_t threads) const {
  const auto W = static_cast<std::size_t>(w_), H = static_cast<std::size_t>(h_);
  std::vector<double> omega(W * H, 0.0);
  const Projection p = s_.projection;
  const double rhoMax = rhoLimit(p);
  const double fMax = 1.0 - std::cos(thetaLimit(p));
  // Pixel grid lines clamped to the viewing area: pixel (x, y) clipped is [ux[x], ux[x+1]] x [vy[y+1], vy[y]].
  std::vector<double> ux(W + 1), vy(H + 1);
  double dummy;
  for (std::size_t x = 0; x <= W; ++x) {
    chartPointAt(static_cast<double>(x), 0.0, ux[x], dummy);
    ux[x] = std::clamp(ux[x], static_cast<double>(s_.umin), static_cast<double>(s_.umax));
  }
  for (std::size_t y = 0; y <= H; ++y) {
    chartPointAt(0.0, static_cast<double>(y), dummy, vy[y]);
    vy[y] = std::clamp(vy[y], static_cast<double>(s_.vmin), static_cast<double>(s_.vmax));
  }
  // Flux through each grid edge, computed once and shared by the two pixels beside it: the
  // horizontal edges left to right, the vertical ones upwards.
  // A band of rows computes the top edges of its first row itself (the same values as the band
  // above computes for its last row's bottom edges).
  auto rowFlux = [&](std::size_t y, std::vector<double>& out) {
    for (std::size_t x = 0; x < W; ++x) out[x] = edgeFlux(p, ux[x], vy[y], ux[x + 1], vy[y], rhoMax, fMax);
  };
  forRowBands(h_, threads, [&](std::int32_t, std::int32_t y0, std::int32_t y1) {
    std::vector<double> top(W), bottom(W), side(W + 1);
    rowFlux(static_cast<std::size_t>(y0), top);
    for (auto y = static_cast<std::size_t>(y0); y < static_cast<std::size_t>(y1); ++y) {
      rowFlux(y + 1, bottom);
      for (std::size_t x = 0; x <= W; ++x) side[x] = edgeFlux(p, ux[x], vy[y + 1], ux[x], vy[y], rhoMax, fMax);
      for (std::size_t x = 0; x < W; ++x) {
        if (!(ux[x + 1] > ux[x]) || !(vy[y] > vy[y + 1])) continue;  // outside the viewing area
        // Counter-clockwise: bottom, right side, top reversed, left side reversed.
        omega[y * W + x] = std::max(0.0, bottom[x] + side[x + 1] - top[x] - side[x]);
      }
      std::swap(top, bottom);
    }
  });
  return omega;
}

}  // namespace iceray::render
