// Single-precision elementary functions with a fixed result on every machine: each returns the
// correctly rounded single value of the double-precision function at the exact argument, i.e.
// float(std::f(double(x))). The checked forms raise textio::MathFault on a domain error or a
// singularity, as the run-time library of the programs did.
#pragma once

#include <cmath>

#include "textio/faults.h"

namespace platform {

inline float fsin(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
inline float fcos(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
inline float ftan(float x) { return static_cast<float>(std::tan(static_cast<double>(x))); }
inline float fatan(float x) { return static_cast<float>(std::atan(static_cast<double>(x))); }
inline float fatan2(float y, float x) {
  return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}
inline float fsqrt(float x) {
  if (x < 0.0f) throw textio::MathFault{"sqrt", textio::MathFault::Kind::Domain};
  return static_cast<float>(std::sqrt(static_cast<double>(x)));
}
inline float facos(float x) {
  if (!(x >= -1.0f && x <= 1.0f)) throw textio::MathFault{"acos", textio::MathFault::Kind::Domain};
  return static_cast<float>(std::acos(static_cast<double>(x)));
}
inline float fasin(float x) {
  if (!(x >= -1.0f && x <= 1.0f)) throw textio::MathFault{"asin", textio::MathFault::Kind::Domain};
  return static_cast<float>(std::asin(static_cast<double>(x)));
}
inline float flog(float x) {
  if (x == 0.0f) throw textio::MathFault{"log", textio::MathFault::Kind::Sing};
  if (x < 0.0f) throw textio::MathFault{"log", textio::MathFault::Kind::Domain};
  return static_cast<float>(std::log(static_cast<double>(x)));
}
// The exact real remainder a - m*trunc(a/m), with the sign of a.
inline float famod(float a, float m) { return std::fmod(a, m); }

}  // namespace platform
