// The face test for all eight faces at once, for the walk. The parts of the test that depend only on
// the turned solid (origin corner A, edges E1, E2 and E1 x E2) are kept per orientation in a
// structure of arrays, so one pass over the faces vectorises; each lane does exactly the arithmetic
// of Schnit for its face, so the cut mask and the line parameters are those of face-by-face tests.
// Internal to iceray/crystal/.
#pragma once

#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "iceray/crystal/facetest.h"
#include "iceray/crystal/geometry.h"
#include "iceray/state.h"

namespace iceray::kernel {

struct FaceSet {
  alignas(16) float ax[8], ay[8], az[8];
  alignas(16) float e1x[8], e1y[8], e1z[8];
  alignas(16) float e2x[8], e2y[8], e2z[8];
  alignas(16) float nx[8], ny[8], nz[8];  // E1 x E2
};

inline void buildFaceSet(const IcerayState& s, FaceSet& f) {
  for (int k = 0; k < 8; ++k) {
    const float* a = s.geom.eck[ka[k] - 1];
    const float* b = s.geom.eck[kb[k] - 1];
    const float* c = s.geom.eck[kc[k] - 1];
    f.ax[k] = a[0];
    f.ay[k] = a[1];
    f.az[k] = a[2];
    f.e1x[k] = b[0] - a[0];
    f.e1y[k] = b[1] - a[1];
    f.e1z[k] = b[2] - a[2];
    f.e2x[k] = c[0] - a[0];
    f.e2y[k] = c[1] - a[1];
    f.e2z[k] = c[2] - a[2];
  }
  for (int k = 0; k < 8; ++k) {
    f.nx[k] = f.e1y[k] * f.e2z[k] - f.e1z[k] * f.e2y[k];
    f.ny[k] = f.e1z[k] * f.e2x[k] - f.e1x[k] * f.e2z[k];
    f.nz[k] = f.e1x[k] * f.e2y[k] - f.e1y[k] * f.e2x[k];
  }
}

// Bit k-1 set when face k is cut by the line through r1 along d; t[k-1] its line parameter (valid
// for the cut faces). ff is the taper of the current crystal. Two groups of four faces in SSE
// registers (the x86-64 baseline); each lane evaluates Schnit's expressions in Schnit's order, and
// IEEE arithmetic gives a lane the same bits as a scalar. Lanes of parallel faces divide by 1
// instead of their tiny determinant, so no lane can raise a division-by-zero or invalid fault.
inline unsigned cutFaces(const FaceSet& f, const float r1[3], const float d[3], float ff, float t[8]) {
  const __m128 d0 = _mm_set1_ps(d[0]), d1 = _mm_set1_ps(d[1]), d2 = _mm_set1_ps(d[2]);
  const __m128 rx = _mm_set1_ps(r1[0]), ry = _mm_set1_ps(r1[1]), rz = _mm_set1_ps(r1[2]);
  const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 signMask = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0x80000000u)));
  const __m128 limit = _mm_set1_ps(kDetLimit);
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
  const __m128 taper = _mm_set1_ps(ff - 1.0f);
  // Faces 1 and 2 (lanes 0 and 1 of the first group) take the hexagon bounds.
  const __m128 endLanes = _mm_castsi128_ps(_mm_set_epi32(0, 0, -1, -1));
  unsigned mask = 0;
  for (int g = 0; g < 8; g += 4) {
    const __m128 e1x = _mm_load_ps(f.e1x + g), e1y = _mm_load_ps(f.e1y + g), e1z = _mm_load_ps(f.e1z + g);
    const __m128 e2x = _mm_load_ps(f.e2x + g), e2y = _mm_load_ps(f.e2y + g), e2z = _mm_load_ps(f.e2z + g);
    const __m128 dx = _mm_sub_ps(rx, _mm_load_ps(f.ax + g));
    const __m128 dy = _mm_sub_ps(ry, _mm_load_ps(f.ay + g));
    const __m128 dz = _mm_sub_ps(rz, _mm_load_ps(f.az + g));
    // c = E2 x d, det = E1 . c
    const __m128 cx = _mm_sub_ps(_mm_mul_ps(e2y, d2), _mm_mul_ps(e2z, d1));
    const __m128 cy = _mm_sub_ps(_mm_mul_ps(e2z, d0), _mm_mul_ps(e2x, d2));
    const __m128 cz = _mm_sub_ps(_mm_mul_ps(e2x, d1), _mm_mul_ps(e2y, d0));
    const __m128 det = _mm_add_ps(_mm_add_ps(_mm_mul_ps(e1x, cx), _mm_mul_ps(e1y, cy)), _mm_mul_ps(e1z, cz));
    const __m128 ok = _mm_cmpge_ps(_mm_and_ps(det, absMask), limit);
    const __m128 q = _mm_or_ps(_mm_and_ps(ok, det), _mm_andnot_ps(ok, one));
    // D x d
    const __m128 px = _mm_sub_ps(_mm_mul_ps(dy, d2), _mm_mul_ps(dz, d1));
    const __m128 py = _mm_sub_ps(_mm_mul_ps(dz, d0), _mm_mul_ps(dx, d2));
    const __m128 pz = _mm_sub_ps(_mm_mul_ps(dx, d1), _mm_mul_ps(dy, d0));
    const __m128 u =
        _mm_div_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, cx), _mm_mul_ps(dy, cy)), _mm_mul_ps(dz, cz)), q);
    const __m128 v =
        _mm_div_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(e1x, px), _mm_mul_ps(e1y, py)), _mm_mul_ps(e1z, pz)), q);
    const __m128 dn = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, _mm_load_ps(f.nx + g)), _mm_mul_ps(dy, _mm_load_ps(f.ny + g))),
                                 _mm_mul_ps(dz, _mm_load_ps(f.nz + g)));
    _mm_storeu_ps(t + g, _mm_div_ps(_mm_xor_ps(dn, signMask), q));
    const __m128 inQuadrant = _mm_and_ps(ok, _mm_and_ps(_mm_cmpge_ps(u, zero), _mm_cmpge_ps(v, zero)));
    const __m128 endFace = _mm_and_ps(_mm_and_ps(_mm_cmple_ps(u, two), _mm_cmple_ps(v, two)),
                                      _mm_cmple_ps(_mm_and_ps(_mm_sub_ps(u, v), absMask), one));
    const __m128 sideFace =
        _mm_and_ps(_mm_cmple_ps(u, one), _mm_cmple_ps(v, _mm_add_ps(one, _mm_mul_ps(taper, u))));
    const __m128 lanes = g == 0 ? endLanes : zero;
    const __m128 bounds = _mm_or_ps(_mm_and_ps(lanes, endFace), _mm_andnot_ps(lanes, sideFace));
    mask |= static_cast<unsigned>(_mm_movemask_ps(_mm_and_ps(inQuadrant, bounds))) << g;
  }
  return mask;
}

}  // namespace iceray::kernel
