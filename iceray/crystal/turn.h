// The turned crystal, as inline functions for the public routines (geometry.h) and the walk, which
// runs them back to back without calls: the rotation DrehMa from the three angles, the corners
// turned by it, the unit outward face normals. Internal to iceray/crystal/. Every formula keeps the
// order of operations of the routine it belongs to, so both paths give the same bits.
#pragma once

#include <cmath>
#include <cstdint>

#include "iceray/crystal/hexagon.h"
#include "iceray/math/vec3.h"
#include "iceray/state.h"
#include "platform/elementary.h"
#include "platform/elementary_pairs.h"

namespace iceray::kernel {

inline void norm3(float v[3]) { math::normalize(v); }

// m = Rz(dw1) Rx(dw2) Rz(dw3) from the sines and cosines.
inline void rotationMatrix(float m[3][3], float c1, float s1, float c2, float s2, float c3, float s3) {
  m[0][0] = c1 * c3 - s1 * c2 * s3;
  m[0][1] = -c1 * s3 - s1 * c2 * c3;
  m[0][2] = s1 * s2;
  m[1][0] = s1 * c3 + c1 * c2 * s3;
  m[1][1] = -s1 * s3 + c1 * c2 * c3;
  m[1][2] = -c1 * s2;
  m[2][0] = s2 * s3;
  m[2][1] = s2 * c3;
  m[2][2] = c2;
}

// DrehMa from the sines and cosines.
inline void buildMatrix(IcerayState& s, float c1, float s1, float c2, float s2, float c3, float s3) {
  rotationMatrix(s.walk.DrehMa, c1, s1, c2, s2, c3, s3);
}

// DrehMa from the sines and cosines, then eck = DrehMa * eck0.
inline void rotate(IcerayState& s, float c1, float s1, float c2, float s2, float c3, float s3) {
  buildMatrix(s, c1, s1, c2, s2, c3, s3);
  const float(*m)[3] = s.walk.DrehMa;
  for (int i = 0; i < 12; ++i) {
    const float* p = s.geom.eck0[i];
    float* e = s.geom.eck[i];
    e[0] = m[0][0] * p[0] + m[0][1] * p[1] + m[0][2] * p[2];
    e[1] = m[1][0] * p[0] + m[1][1] * p[1] + m[1][2] * p[2];
    e[2] = m[2][0] * p[0] + m[2][1] * p[1] + m[2][2] * p[2];
  }
}

inline void rotate(IcerayState& s, float dw1, float dw2, float dw3) {
  const platform::SinCos a1 = platform::fsincos(dw1), a2 = platform::fsincos(dw2), a3 = platform::fsincos(dw3);
  rotate(s, a1.c, a1.s, a2.c, a2.s, a3.c, a3.s);
}

inline void normals(IcerayState& s) {
  bool face1Collapsed = false;
  const int nface = s.consts.nface;
  for (int k = 0; k < nface; ++k) {
    const float* p1 = s.geom.eck[ke1[k] - 1];
    const float* p2 = s.geom.eck[ke2[k] - 1];
    const float* p3 = s.geom.eck[ke3[k] - 1];
    const float a0 = p2[0] - p1[0], a1 = p2[1] - p1[1], a2 = p2[2] - p1[2];
    const float b0 = p3[0] - p1[0], b1 = p3[1] - p1[1], b2 = p3[2] - p1[2];
    const float n0 = a1 * b2 - a2 * b1, n1 = a2 * b0 - a0 * b2, n2 = a0 * b1 - a1 * b0;
    const float q = n0 * n0 + n1 * n1 + n2 * n2;
    float* f = s.geom.fnorm[k];
    if (q == 0.0f) {
      // Three coincident corners: only a collapsed end face (taper 0) has them.
      face1Collapsed = face1Collapsed || k == 0;
      f[0] = f[1] = f[2] = 0.0f;
      continue;
    }
    const float inv = 1.0f / platform::fsqrt(q);
    f[0] = n0 * inv;
    f[1] = n1 * inv;
    f[2] = n2 * inv;
  }
  if (face1Collapsed && nface >= 2) {
    for (int j = 0; j < 3; ++j) s.geom.fnorm[0][j] = -s.geom.fnorm[1][j];
  }
}

}  // namespace iceray::kernel
