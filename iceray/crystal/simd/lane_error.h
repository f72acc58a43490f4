// Error of a lane function's float result against the true value (a double), in units of the last
// place of the true value as a float: the measure of the bounds in simd/lane_elementary.h, shared by
// the exhaustive check (tools/check_lane_elementary.cpp) and the sampled test.
#pragma once

#include <cmath>

namespace iceray::simd {

// ulp(t) = 2^(e - 23) for |t| in [2^e, 2^(e+1)), the subnormal spacing below 2^-126.
inline double ulpOf(double t) {
  const double a = std::fabs(t);
  if (a < 0x1p-126) return 0x1p-149;
  int e = 0;
  std::frexp(a, &e);  // a = m 2^e, m in [1/2, 1)
  return std::ldexp(1.0, e - 24);
}

inline double ulpError(float got, double truth) { return std::fabs(static_cast<double>(got) - truth) / ulpOf(truth); }

}  // namespace iceray::simd
