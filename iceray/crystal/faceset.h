// The turned solid and the face test for all eight faces at once, for the walk. The parts of the
// test that depend only on the turned solid (origin corner A, edges E1, E2 and E1 x E2) are kept per
// orientation in a structure of arrays, so one pass over the faces runs in SSE lanes; each lane does
// exactly the arithmetic of Schnit (and of the rotation and normals) for its face, so the cut mask,
// the line parameters, the corners and the normals are the bits of the scalar routines.
// Internal to iceray/crystal/.
#pragma once

#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "iceray/crystal/facetest.h"
#include "iceray/crystal/geometry.h"
#include "iceray/crystal/turn.h"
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

// --- the turned solid in SSE registers -----------------------------------------------------------

// The 12 corners as a structure of arrays (three groups of four).
struct Corners {
  alignas(16) float x[12], y[12], z[12];
};

inline void loadCorners(const float (*eck)[3], Corners& c) {
  for (int i = 0; i < 12; ++i) {
    c.x[i] = eck[i][0];
    c.y[i] = eck[i][1];
    c.z[i] = eck[i][2];
  }
}

// DrehMa in registers; turn(x, y, z) is DrehMa times the column (x, y, z) in every lane, with the
// expressions of kernel::rotate.
struct Rotation {
  __m128 m00, m01, m02, m10, m11, m12, m20, m21, m22;
  explicit Rotation(const float (*m)[3])
      : m00(_mm_set1_ps(m[0][0])), m01(_mm_set1_ps(m[0][1])), m02(_mm_set1_ps(m[0][2])),
        m10(_mm_set1_ps(m[1][0])), m11(_mm_set1_ps(m[1][1])), m12(_mm_set1_ps(m[1][2])),
        m20(_mm_set1_ps(m[2][0])), m21(_mm_set1_ps(m[2][1])), m22(_mm_set1_ps(m[2][2])) {}
  void turn(__m128 x, __m128 y, __m128 z, __m128& ox, __m128& oy, __m128& oz) const {
    ox = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m00, x), _mm_mul_ps(m01, y)), _mm_mul_ps(m02, z));
    oy = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m10, x), _mm_mul_ps(m11, y)), _mm_mul_ps(m12, z));
    oz = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m20, x), _mm_mul_ps(m21, y)), _mm_mul_ps(m22, z));
  }
};

// eck = DrehMa * eck0 for all corners, into the state and as a structure of arrays.
inline void turnCorners(IcerayState& s, const Corners& c0, Corners& c) {
  const Rotation rot(s.walk.DrehMa);
  for (int g = 0; g < 12; g += 4) {
    __m128 x, y, z;
    rot.turn(_mm_load_ps(c0.x + g), _mm_load_ps(c0.y + g), _mm_load_ps(c0.z + g), x, y, z);
    _mm_store_ps(c.x + g, x);
    _mm_store_ps(c.y + g, y);
    _mm_store_ps(c.z + g, z);
  }
  for (int i = 0; i < 12; ++i) {
    s.geom.eck[i][0] = c.x[i];
    s.geom.eck[i][1] = c.y[i];
    s.geom.eck[i][2] = c.z[i];
  }
}

// The unturned corners ka, kb, kc of each face, per part: an entry attempt turns just these.
struct FaceCorners {
  alignas(16) float ax[8], ay[8], az[8];
  alignas(16) float bx[8], by[8], bz[8];
  alignas(16) float cx[8], cy[8], cz[8];
};

inline void loadFaceCorners(const float (*eck0)[3], FaceCorners& f) {
  for (int k = 0; k < 8; ++k) {
    const float* a = eck0[ka[k] - 1];
    const float* b = eck0[kb[k] - 1];
    const float* c = eck0[kc[k] - 1];
    f.ax[k] = a[0];
    f.ay[k] = a[1];
    f.az[k] = a[2];
    f.bx[k] = b[0];
    f.by[k] = b[1];
    f.bz[k] = b[2];
    f.cx[k] = c[0];
    f.cy[k] = c[1];
    f.cz[k] = c[2];
  }
}

// The face-test data of the solid turned by DrehMa, from the unturned face corners: the corners
// turned as eck = DrehMa * eck0 turns them, then the edges and their cross product as in Schnit.
inline void turnFaceSet(const IcerayState& s, const FaceCorners& f0, FaceSet& f) {
  const Rotation rot(s.walk.DrehMa);
  for (int g = 0; g < 8; g += 4) {
    __m128 ax, ay, az, bx, by, bz, cx, cy, cz;
    rot.turn(_mm_load_ps(f0.ax + g), _mm_load_ps(f0.ay + g), _mm_load_ps(f0.az + g), ax, ay, az);
    rot.turn(_mm_load_ps(f0.bx + g), _mm_load_ps(f0.by + g), _mm_load_ps(f0.bz + g), bx, by, bz);
    rot.turn(_mm_load_ps(f0.cx + g), _mm_load_ps(f0.cy + g), _mm_load_ps(f0.cz + g), cx, cy, cz);
    const __m128 e1x = _mm_sub_ps(bx, ax), e1y = _mm_sub_ps(by, ay), e1z = _mm_sub_ps(bz, az);
    const __m128 e2x = _mm_sub_ps(cx, ax), e2y = _mm_sub_ps(cy, ay), e2z = _mm_sub_ps(cz, az);
    _mm_store_ps(f.ax + g, ax);
    _mm_store_ps(f.ay + g, ay);
    _mm_store_ps(f.az + g, az);
    _mm_store_ps(f.e1x + g, e1x);
    _mm_store_ps(f.e1y + g, e1y);
    _mm_store_ps(f.e1z + g, e1z);
    _mm_store_ps(f.e2x + g, e2x);
    _mm_store_ps(f.e2y + g, e2y);
    _mm_store_ps(f.e2z + g, e2z);
    _mm_store_ps(f.nx + g, _mm_sub_ps(_mm_mul_ps(e1y, e2z), _mm_mul_ps(e1z, e2y)));
    _mm_store_ps(f.ny + g, _mm_sub_ps(_mm_mul_ps(e1z, e2x), _mm_mul_ps(e1x, e2z)));
    _mm_store_ps(f.nz + g, _mm_sub_ps(_mm_mul_ps(e1x, e2y), _mm_mul_ps(e1y, e2x)));
  }
}

// Corner coordinates of four faces: lanes = corners i0..i3 (0-based).
inline __m128 pick(const float* v, int i0, int i1, int i2, int i3) { return _mm_setr_ps(v[i0], v[i1], v[i2], v[i3]); }

struct Lanes3 {
  __m128 x, y, z;
};
inline Lanes3 pick3(const Corners& c, int i0, int i1, int i2, int i3) {
  return {pick(c.x, i0, i1, i2, i3), pick(c.y, i0, i1, i2, i3), pick(c.z, i0, i1, i2, i3)};
}
inline Lanes3 sub3(Lanes3 a, Lanes3 b) { return {_mm_sub_ps(a.x, b.x), _mm_sub_ps(a.y, b.y), _mm_sub_ps(a.z, b.z)}; }
inline Lanes3 cross3(Lanes3 a, Lanes3 b) {
  return {_mm_sub_ps(_mm_mul_ps(a.y, b.z), _mm_mul_ps(a.z, b.y)),
          _mm_sub_ps(_mm_mul_ps(a.z, b.x), _mm_mul_ps(a.x, b.z)),
          _mm_sub_ps(_mm_mul_ps(a.x, b.y), _mm_mul_ps(a.y, b.x))};
}
// The unit outward normals (as kernel::normals) of all eight faces, the plane corners ke1, ke2, ke3
// picked 0-based for faces 1-4 and 5-8; false, with nothing written, when a face has collapsed
// (taper 0), which the scalar routine handles.
inline bool faceNormals(IcerayState& s, const Corners& c) {
  alignas(16) float n[3][8];
  for (int g = 0; g < 8; g += 4) {
    const Lanes3 p1 = g == 0 ? pick3(c, 0, 6, 1, 2) : pick3(c, 3, 4, 5, 0);
    const Lanes3 p2 = g == 0 ? pick3(c, 2, 10, 6, 7) : pick3(c, 8, 9, 10, 11);
    const Lanes3 p3 = g == 0 ? pick3(c, 4, 8, 7, 8) : pick3(c, 9, 10, 11, 6);
    const Lanes3 v = cross3(sub3(p2, p1), sub3(p3, p1));
    const __m128 q = _mm_add_ps(_mm_add_ps(_mm_mul_ps(v.x, v.x), _mm_mul_ps(v.y, v.y)), _mm_mul_ps(v.z, v.z));
    if (_mm_movemask_ps(_mm_cmpeq_ps(q, _mm_setzero_ps())) != 0) return false;
    const __m128 inv = _mm_div_ps(_mm_set1_ps(1.0f), _mm_sqrt_ps(q));
    _mm_store_ps(n[0] + g, _mm_mul_ps(v.x, inv));
    _mm_store_ps(n[1] + g, _mm_mul_ps(v.y, inv));
    _mm_store_ps(n[2] + g, _mm_mul_ps(v.z, inv));
  }
  for (int k = 0; k < 8; ++k) {
    s.geom.fnorm[k][0] = n[0][k];
    s.geom.fnorm[k][1] = n[1][k];
    s.geom.fnorm[k][2] = n[2][k];
  }
  return true;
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
