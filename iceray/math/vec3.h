// The vector vocabulary of iceray: dot and cross products and normalisation of single-precision
// 3-vectors, each written in the one order of operations that the program's optics uses (x, then y,
// then z, left to right), so that code built on them keeps its bits. Vec3 is a vector as a value; the
// state groups hold their vectors as float[3], which the same functions take. Vec3d is the double
// triple of the colour and image code.
#pragma once

#include <array>

#include "platform/elementary.h"

namespace iceray::math {

using Vec3 = std::array<float, 3>;
using Vec3d = std::array<double, 3>;

inline float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline float dot(const Vec3& a, const Vec3& b) { return dot(a.data(), b.data()); }

// out = a x b (out must not be a or b).
inline void cross(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
inline Vec3 cross(const Vec3& a, const Vec3& b) {
  Vec3 out;
  cross(a.data(), b.data(), out.data());
  return out;
}

// v scaled to unit length by one reciprocal square root; a zero vector stays as it is.
inline void normalize(float v[3]) {
  const float q = dot(v, v);
  if (q == 0.0f) return;
  const float inv = 1.0f / platform::fsqrt(q);
  v[0] = v[0] * inv;
  v[1] = v[1] * inv;
  v[2] = v[2] * inv;
}
inline Vec3 normalized(Vec3 v) {
  normalize(v.data());
  return v;
}

}  // namespace iceray::math
