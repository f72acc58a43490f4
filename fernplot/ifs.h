// The iterated function system of one figure and its random iteration: up to nine affine maps with
// cumulative probabilities, the choice of a map for a random number, one step of the moving point,
// and the plotting of npoint positions on the graphics screen.
// Pure arithmetic apart from plotFigure, which draws through graphics::Graphics.
#pragma once

#include <array>
#include <cstdint>

#include "graphics/graphics.h"
#include "graphics/random.h"
#include "textio/text.h"

namespace fernplot {

// The arrays of a figure have room for this many maps.
inline constexpr std::int32_t kMaxMaps = 9;

// One figure as fernplot.par describes it. Map k (0-based here) sends (x, y) to
// (a[k]·x + b[k]·y + e[k], c[k]·x + d[k]·y + f[k]); p[k] is the cumulative probability of maps 0…k.
struct Figure {
  textio::Text<200> caption;
  std::int32_t nmap = 0;
  std::int32_t npoint = 0;
  // Scale and offset of x and y as fractions of the screen.
  double sx = 0, ox = 0, sy = 0, oy = 0;
  std::array<double, kMaxMaps> a{}, b{}, c{}, d{}, e{}, f{}, p{};
};

// The smallest map index k (0-based) with p[k] > r; nmap when no map qualifies (a figure that has
// passed the file checks always has one, since its last p is at least 1 and r stays below 1).
std::int32_t chooseMap(const Figure& fig, double r);

// Moves the point by map k; the new y uses the old x.
inline void applyMap(const Figure& fig, std::int32_t k, double& x, double& y) {
  const double xn = fig.a[k] * x + fig.b[k] * y + fig.e[k];
  y = fig.c[k] * x + fig.d[k] * y + fig.f[k];
  x = xn;
}

// Truncation toward zero to a 32-bit integer. A value beyond the 32-bit range (a point far off the
// screen, only met with expanding maps) saturates instead of raising the invalid-operation trap; the
// saturated values keep their low 16 bits, which the graphics routines pass on, off the screen too.
std::int32_t truncate32(double v);

// The figure's scales converted to pixels for a screen of ixmax+1 by iymax+1 pixels.
struct ScreenMapping {
  std::int32_t iymax = 0;
  double sx = 0, sy = 0;        // pixels per unit
  std::int32_t ixoff = 0, iyoff = 0;

  ScreenMapping(const Figure& fig, std::int32_t ixmax, std::int32_t iymax);

  // Pixel of the point (x, y), y upwards on the screen.
  std::int32_t ix(double x) const;
  std::int32_t iy(double y) const;
};

// The random iteration: npoint steps from (0, 0), each with r = uniform(iseed), the chosen map and
// one drawpoint in the current colour; the first position is plotted too.
void plotFigure(const Figure& fig, const ScreenMapping& screen, std::int16_t iseed, graphics::Random& random,
                graphics::Graphics& gr);

}  // namespace fernplot
