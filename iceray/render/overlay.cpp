// Grid, horizon and sun drawn over a sky image.
#include "iceray/render/overlay.h"

#include <algorithm>
#include <cmath>

#include "iceray/render/pathimage.h"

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
    else if (name == "scale") marks |= kOverlayScale;
    else if (name == "title") marks |= kOverlayTitle;
    else {
      std::string e = "\"";
      e.append(name).append("\" is not grid, horizon, sun, scale or title");
      *error = e;
      return std::nullopt;
    }
    at = comma + 1;
  }
  return marks;
}

ScaleBar scaleBarOf(const ImageGeometry& g) {
  ScaleBar bar;
  // A chart unit is scale() pixels at the view's centre, where the projection's radius is
  // rhoOfTheta of the angle from the view axis.
  for (int deg : {1, 2, 5, 10, 20, 45, 90}) {
    const int px = static_cast<int>(std::lround(rhoOfTheta(g.settings().projection, deg * kDeg) * g.scale()));
    if (bar.pixels != 0 && px > g.width() / 3) break;
    bar = {deg, px};
  }
  return bar;
}

namespace {

// Text with a dark shadow a pixel below and right, legible over light and dark sky.
void shadowedText(std::vector<std::uint8_t>& rgb, const ImageGeometry& g, int x, int y, const std::string& text,
                  const std::uint8_t colour[3]) {
  const std::uint8_t shadow[3] = {0, 0, 0};
  drawText(rgb, g.width(), g.height(), x + 1, y + 1, text, 1, shadow);
  drawText(rgb, g.width(), g.height(), x, y, text, 1, colour);
}

void fillRect(std::vector<std::uint8_t>& rgb, const ImageGeometry& g, int x0, int y0, int x1, int y1,
              const std::uint8_t colour[3]) {
  for (int y = std::max(0, y0); y < std::min(g.height(), y1); ++y)
    for (int x = std::max(0, x0); x < std::min(g.width(), x1); ++x)
      std::copy(colour, colour + 3, &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(g.width()) + x) * 3]);
}

void drawScale(const ImageGeometry& g, std::vector<std::uint8_t>& rgb) {
  const ScaleBar bar = scaleBarOf(g);
  const std::uint8_t white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
  const int x0 = 10, y = g.height() - 12;
  // The bar, 2 pixels thick with end ticks, on a dark outline.
  fillRect(rgb, g, x0 - 1, y - 5, x0 + bar.pixels + 2, y + 3, black);
  fillRect(rgb, g, x0, y, x0 + bar.pixels + 1, y + 2, white);
  fillRect(rgb, g, x0, y - 4, x0 + 1, y + 2, white);
  fillRect(rgb, g, x0 + bar.pixels, y - 4, x0 + bar.pixels + 1, y + 2, white);
  shadowedText(rgb, g, x0, y - 22, std::to_string(bar.degrees) + "\xB0", white);  // Latin-1 degree sign
}

}  // namespace

void drawOverlay(const ImageGeometry& g, double sunElevation, unsigned marks, std::vector<std::uint8_t>& rgb,
                 const std::string& title) {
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
  if (marks & kOverlayScale) drawScale(g, rgb);
  if ((marks & kOverlayTitle) && !title.empty()) {
    const std::uint8_t white[3] = {255, 255, 255};
    shadowedText(rgb, g, 8, 6, title, white);
  }
}

}  // namespace iceray::render
