// The geometry of a sky image: a finished ray's direction (lab frame: z up, sunlight travelling
// towards +y) is turned into the chart's viewing frame by the chart's three view angles, projected
// azimuthally, clipped to the chart's viewing area and scaled as the chart is (its centre in the
// middle of the image, vmax at the top edge). Besides the chart's equidistant and gnomonic
// projections the image knows the equal-area and the stereographic one; in each, rho = 1 at
// theta = 90 deg from the view axis. The inverse projection and the exact solid angle of every
// pixel make the image's brightness a radiance (rays per steradian), the same in every projection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "iceray/math/viewturn.h"

namespace iceray::render {

enum class Projection { Equidistant, Gnomonic, EqualArea, Stereographic };

// "equidistant", "gnomonic", "equal-area", "stereographic"; nullopt for any other name.
std::optional<Projection> projectionFromName(std::string_view name);
std::string_view projectionName(Projection p);

// Chart radius of a direction at theta (radians) from the view axis, and its inverse.
double rhoOfTheta(Projection p, double theta);
double thetaOfRho(Projection p, double rho);
// The largest theta the image shows: 90 deg, or arccos 0.01 for the gnomonic chart.
double thetaLimit(Projection p);

// Which side of threshold t a value within err of x0 lies on: -1 below it, +1 above it, 0 when
// [x0 - err, x0 + err] reaches t (undecided).
inline int sideOf(double x0, double err, double t) { return x0 + err < t ? -1 : (x0 - err > t ? 1 : 0); }

struct ImageSettings {
  Projection projection = Projection::Equidistant;
  float velev = 0, vazim = 0, vroll = 0;              // view angles, degrees
  float umin = -1, umax = 1, vmin = -1, vmax = 1;     // viewing area, chart units
  std::int32_t width = 0;                             // 0: from the viewing area and the height
  std::int32_t height = 1024;
};

class ImageGeometry {
 public:
  // The geometry of the settings, or nullopt with a message in *error (a non-positive vmax, an
  // empty viewing area, a size below 1 x 1 or above 16384 x 16384).
  static std::optional<ImageGeometry> make(const ImageSettings& s, std::string* error = nullptr);

  std::int32_t width() const { return w_; }
  std::int32_t height() const { return h_; }
  std::int32_t pixelCount() const { return w_ * h_; }
  const ImageSettings& settings() const { return s_; }
  // Image pixels per chart unit.
  float scale() const { return scale_; }

  // Chart coordinates of a direction as the chart computes them; false where the chart marks
  // nothing (behind the view, on the view axis, beyond the gnomonic limit). No clipping.
  bool chartPoint(const float d[3], float& u, float& v) const;
  // Index y * width + x of the pixel a direction falls in, or -1 when it is not shown.
  std::int32_t pixelOf(const float d[3]) const;
  // Pixel of a chart point (clipped to the viewing area and the image), or -1.
  std::int32_t pixelOfChartPoint(float u, float v) const;
  // pixelOfChartPoint's answer for every float chart point within err of (u, v) (both
  // coordinates), or kUndecided when they do not all have the same answer.
  static constexpr std::int32_t kUndecided = -2;
  std::int32_t pixelOfChartPointNear(double u, double v, double err) const;

  // Chart point of the image position (x, y) (pixel units, y down; pixel centres at +0.5).
  void chartPointAt(double x, double y, double& u, double& v) const;
  // Unit direction shown at the chart point (u, v); false beyond the image's theta limit.
  bool directionAt(double u, double v, double d[3]) const;

  // Solid angle (sr) of each pixel's part that lies inside the viewing area and within the theta
  // limit, computed exactly up to rounding (a boundary integral, Gauss-Legendre on each edge), on
  // up to `threads` threads (the same values for any count).
  std::vector<double> pixelSolidAngles(std::int32_t threads = 1) const;

 private:
  ImageSettings s_;
  std::int32_t w_ = 0, h_ = 0;
  float scale_ = 0, halfW_ = 0, halfH_ = 0;
  math::ViewTurn turn_;  // the chart's turn into the viewing frame
};

}  // namespace iceray::render
