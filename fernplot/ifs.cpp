#include "fernplot/ifs.h"

#include <cassert>
#include <cmath>

namespace fernplot {

namespace {
// Saturation bounds whose low 16 bits are -32768 and 32767: off any screen.
constexpr std::int64_t kLowest = -0x7FFF8000LL;
constexpr std::int64_t kHighest = 0x7FFF7FFFLL;

std::int32_t saturate(std::int64_t v) {
  if (v < kLowest) return static_cast<std::int32_t>(kLowest);
  if (v > kHighest) return static_cast<std::int32_t>(kHighest);
  return static_cast<std::int32_t>(v);
}
}  // namespace

std::int32_t chooseMap(const Figure& fig, double r) {
  std::int32_t k = 0;
  while (k < fig.nmap && !(fig.p[k] > r)) ++k;
  return k;
}

std::int32_t truncate32(double v) {
  if (std::isnan(v)) return 0;
  if (!(v > static_cast<double>(kLowest))) return static_cast<std::int32_t>(kLowest);
  if (!(v < static_cast<double>(kHighest))) return static_cast<std::int32_t>(kHighest);
  return static_cast<std::int32_t>(v);
}

ScreenMapping::ScreenMapping(const Figure& fig, std::int32_t ixmax, std::int32_t iymax_)
    : iymax(iymax_),
      sx(ixmax * fig.sx),
      sy(iymax_ * fig.sy),
      ixoff(truncate32(ixmax * fig.ox)),
      iyoff(truncate32(iymax_ * fig.oy)) {}

std::int32_t ScreenMapping::ix(double x) const {
  return saturate(static_cast<std::int64_t>(truncate32(sx * x)) + ixoff);
}

std::int32_t ScreenMapping::iy(double y) const {
  return saturate(static_cast<std::int64_t>(iymax) - truncate32(sy * y) - iyoff);
}

void plotFigure(const Figure& fig, const ScreenMapping& screen, std::int16_t iseed, graphics::Random& random,
                graphics::Graphics& gr) {
  double x = 0.0;
  double y = 0.0;
  for (std::int32_t i = 0; i < fig.npoint; ++i) {
    const double r = random.uniform(iseed);
    const std::int32_t k = chooseMap(fig, r);
    assert(k < fig.nmap && "the file checks guarantee a map for every random number");
    applyMap(fig, k, x, y);
    gr.drawpoint(screen.ix(x), screen.iy(y));
  }
}

}  // namespace fernplot
