// Grid, horizon and sun drawn over a sky image.
#include "iceray/render/overlay.h"

#include <cmath>

namespace iceray::render {

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;

// The direction of travel of light from the sky point at altitude alt and azimuth az (degrees
// from the sun's azimuth): the image shows a ray where it travels (projection.h), and sunlight
// travels towards +y.
void fromSky(double alt, double az, float d[3]) {
  const double ca = std::cos(alt * kDeg);
  d[0] = static_cast<float>(-std::sin(az * kDeg) * ca);
  d[1] = static_cast<float>(std::cos(az * kDeg) * ca);
  d[2] = static_cast<float>(-std::sin(alt * kDeg));
}

struct Ink {
  std::uint8_t r, g, b;
  float alpha;
};

void dot(const ImageGeometry& g, const float d[3], const Ink& ink, std::vector<std::uint8_t>& rgb) {
  const std::int32_t px = g.pixelOf(d);
  if (px < 0) return;
  std::uint8_t* p = &rgb[static_cast<std::size_t>(px) * 3];
  const std::uint8_t c[3] = {ink.r, ink.g, ink.b};
  for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(std::lround(p[k] + (c[k] - p[k]) * ink.alpha));
}

// A curve of sky points, sampled finer than the image's pixels (step in degrees of arc).
template <class Point>
void curve(const ImageGeometry& g, double from, double to, double step, Point point, const Ink& ink,
           std::vector<std::uint8_t>& rgb) {
  std::int32_t last = -1;
  for (double t = from; t <= to + 1e-9; t += step) {
    float d[3];
    point(t, d);
    const std::int32_t px = g.pixelOf(d);
    if (px == last) continue;  // one touch per pixel, so that the ink is even
    last = px;
    dot(g, d, ink, rgb);
  }
}

}  // namespace

std::optional<unsigned> overlayMarks(std::string_view list, std::string* error) {
  unsigned marks = 0;
  std::size_t at = 0;
  while (at <= list.size()) {
    const std::size_t comma = std::min(list.find(',', at), list.size());
    const std::string_view name = list.substr(at, comma - at);
    if (name == "grid") marks |= kOverlayGrid;
    else if (name == "horizon") marks |= kOverlayHorizon;
    else if (name == "sun") marks |= kOverlaySun;
    else {
      std::string e = "\"";
      e.append(name).append("\" is not grid, horizon or sun");
      *error = e;
      return std::nullopt;
    }
    at = comma + 1;
  }
  return marks;
}

void drawOverlay(const ImageGeometry& g, double sunElevation, unsigned marks, std::vector<std::uint8_t>& rgb) {
  // Steps of about a third of a pixel at the image's scale (chart radius 1 is 90 degrees).
  const double step = std::max(0.01, 90.0 / (3.0 * g.scale()));
  if (marks & kOverlayGrid) {
    const Ink grid{120, 170, 255, 0.45f};
    for (int alt = -80; alt <= 80; alt += 10) {
      if (alt == 0) continue;
      curve(g, -180.0, 180.0, step / std::cos(alt * kDeg), [&](double az, float d[3]) { fromSky(alt, az, d); }, grid, rgb);
    }
    for (int az = -180; az < 180; az += 15)
      curve(g, -89.0, 89.0, step, [&](double alt, float d[3]) { fromSky(alt, az, d); }, grid, rgb);
  }
  if (marks & kOverlayHorizon) {
    const Ink horizon{255, 190, 90, 0.85f};
    curve(g, -180.0, 180.0, step, [&](double az, float d[3]) { fromSky(0.0, az, d); }, horizon, rgb);
  }
  if (marks & kOverlaySun) {
    // A ring of 1.2 degrees about the sun and ticks beside it along its almucantar.
    const Ink sun{255, 240, 120, 1.0f};
    float centre[3];
    fromSky(sunElevation, 0.0, centre);
    const double r = 1.2;
    const double ce = std::cos(sunElevation * kDeg);
    curve(g, 0.0, 360.0, step / r / kDeg, [&](double a, float d[3]) {
      fromSky(sunElevation + r * std::sin(a * kDeg), r * std::cos(a * kDeg) / std::max(ce, 1e-3), d);
    }, sun, rgb);
    for (int side : {-1, 1})
      curve(g, 1.8, 3.0, step, [&](double t, float d[3]) { fromSky(sunElevation, side * t / std::max(ce, 1e-3), d); }, sun, rgb);
  }
}

}  // namespace iceray::render
