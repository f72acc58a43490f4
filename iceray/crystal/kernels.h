// The arithmetic of the crystal routines as inline functions, shared by the public routines and by
// the walk, which runs them back to back without calls. Internal to iceray/crystal/. Every formula
// keeps the order of operations of the routine it belongs to, so both paths give the same bits.
#pragma once

#include <cmath>
#include <cstdint>

#include "graphics/random.h"
#include "iceray/crystal/geometry.h"
#include "iceray/crystal/uniformtables.h"
#include "iceray/state.h"
#include "platform/elementary.h"
#include "platform/elementary_pairs.h"

namespace iceray::kernel {

// --- vectors -----------------------------------------------------------------------------------

inline void norm3(float v[3]) {
  const float q = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  if (q == 0.0f) return;
  const float inv = 1.0f / platform::fsqrt(q);
  v[0] = v[0] * inv;
  v[1] = v[1] * inv;
  v[2] = v[2] * inv;
}

// --- rotation and normals ----------------------------------------------------------------------

// DrehMa = Rz(dw1) Rx(dw2) Rz(dw3) from the sines and cosines.
inline void buildMatrix(IcerayState& s, float c1, float s1, float c2, float s2, float c3, float s3) {
  float(*m)[3] = s.walk.DrehMa;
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

// --- entry point and orientation ---------------------------------------------------------------

// uvec and vvec depend on av3 only.
inline void entryFrame(IcerayState& s) {
  const float* a = s.rayst.av3;
  float* u = s.walk.uvec;
  float* v = s.walk.vvec;
  u[0] = a[1];
  u[1] = -a[0];
  u[2] = 0.0f;
  if (u[0] * u[0] + u[1] * u[1] + u[2] * u[2] == 0.0f) {
    u[0] = 1.0f;  // vertical ray: any horizontal unit vector is perpendicular to it
    u[1] = 0.0f;
  } else {
    norm3(u);
  }
  v[0] = a[1] * u[2] - a[2] * u[1];
  v[1] = a[2] * u[0] - a[0] * u[2];
  v[2] = a[0] * u[1] - a[1] * u[0];
  norm3(v);
}

// The tables of uniformtables.h for this state: usable when the state's pi is the one they were
// built with (the driver's 4 atan(1)).
struct Tables {
  const TurnTable& turn;
  const TiltTable& tilt;
  const SpreadTable& spread;
  bool ok;
};

inline Tables tablesFor(const IcerayState& s) {
  const TurnTable& turn = turnTable();
  return {turn, tiltTable(), spreadTable(), s.consts.pi == turn.pi};
}

// angle = (2 pi) x with its cosine and sine.
inline CosSin turn(const Tables& tb, float twopi, float x, float& angle) {
  angle = twopi * x;
  const int k = uniformIndex(x);
  if (tb.ok && k >= 0) return tb.turn.cs[k];
  return {platform::fcos(angle), platform::fsin(angle)};
}

inline void entryPoint(IcerayState& s, graphics::Random& rng, const Tables& tb) {
  const float twopi = 2.0f * s.consts.pi;
  const CosSin p = turn(tb, twopi, rng.uniform(s.rayst.iseed), s.walk.psi);
  s.walk.rho = s.walk.rdisk * platform::fsqrt(rng.uniform(s.rayst.iseed));
  const float rc = s.walk.rho * p.c;
  const float rs = s.walk.rho * p.s;
  const float* u = s.walk.uvec;
  const float* v = s.walk.vvec;
  for (int j = 0; j < 3; ++j) s.rayst.R1[j] = rc * u[j] + rs * v[j];
}

// Cosines and sines of the three angles, for the rotation.
struct Turns {
  CosSin a1, a2, a3;
};

inline CosSin cosSin(float a) {
  const platform::SinCos v = platform::fsincos(a);
  return {v.c, v.s};
}

inline void orientation(IcerayState& s, graphics::Random& rng, const Tables& tb, float& dw1, float& dw2,
                        float& dw3, Turns& tr) {
  const float pi = s.consts.pi;
  const float twopi = 2.0f * pi;
  const std::int16_t seed = s.rayst.iseed;
  auto x = [&]() { return rng.uniform(seed); };
  // Normal deviate sqrt(-2 ln a) cos(2 pi b) from two successive uniform numbers a, b.
  auto gauss = [&]() {
    const float a = x();
    const float b = x();
    const int ka = uniformIndex(a);
    const float radius = tb.ok && ka >= 0 ? tb.spread.gaussRadius[ka] : platform::fsqrt(-2.0f * platform::flog(a));
    float angle;
    return radius * turn(tb, twopi, b, angle).c;
  };
  auto halfTurnCos = [&](float xv) {
    const int k = uniformIndex(xv);
    return tb.ok && k >= 0 ? tb.spread.halfTurnCos[k] : platform::fcos(pi * xv);
  };
  const float ang1r = s.orient.ang1r, ang2r = s.orient.ang2r;
  tr.a1 = turn(tb, twopi, x(), dw1);
  switch (s.crystst.ktyp) {
    case 2:
    case 9: {
      const float g = gauss();
      dw2 = halfTurnCos(x()) * ang1r * g;
      tr.a2 = cosSin(dw2);
      tr.a3 = turn(tb, twopi, x(), dw3);
      break;
    }
    case 3:
    case 10: {
      const float g = gauss();
      dw2 = halfTurnCos(x()) * ang1r * g + pi / 2.0f;
      tr.a2 = cosSin(dw2);
      tr.a3 = turn(tb, twopi, x(), dw3);
      break;
    }
    case 4:
    case 11: {
      const float g1 = gauss();
      dw2 = std::fabs(ang1r) * g1 + pi / 2.0f;
      const float g2 = gauss();
      dw3 = halfTurnCos(x()) * ang2r * g2 + pi / 6.0f;
      tr.a2 = cosSin(dw2);
      tr.a3 = cosSin(dw3);
      break;
    }
    case 5: {
      const float g1 = gauss();
      dw2 = platform::famod(halfTurnCos(x()) * ang1r * g1, twopi);
      const float g2 = gauss();
      dw3 = platform::famod(halfTurnCos(x()) * ang2r * g2 + pi / 6.0f, twopi);
      tr.a2 = cosSin(dw2);
      tr.a3 = cosSin(dw3);
      break;
    }
    case 6:
      dw2 = ang1r;
      tr.a2 = cosSin(dw2);
      tr.a3 = turn(tb, twopi, x(), dw3);
      break;
    case 7: {
      const float x2 = x();
      dw2 = ang1r * platform::fsqrt(1.0f - x2 * x2);
      tr.a2 = cosSin(dw2);
      tr.a3 = turn(tb, twopi, x(), dw3);
      break;
    }
    default: {  // classes 1 and 8: every orientation equally likely
      const float x2 = x();
      const int k = uniformIndex(x2);
      if (k >= 0) {
        const TiltEntry& e = tb.tilt.e[k];
        dw2 = e.dw2;
        tr.a2 = e.cs;
      } else {
        dw2 = platform::facos(1.0f - 2.0f * x2);
        tr.a2 = cosSin(dw2);
      }
      tr.a3 = turn(tb, twopi, x(), dw3);
      break;
    }
  }
}

// --- optics ------------------------------------------------------------------------------------

// Refractive index of air (optics.h exports it as iceray::rnair).
inline constexpr float kAir = 1.00029194f;

// At the face of unit outward normal f (the convex walk passes its own faces' normals).
inline void winkel(IcerayState& s, const float* f) {
  float* vn = s.rayst.vn3;
  vn[0] = f[0];
  vn[1] = f[1];
  vn[2] = f[2];
  const float* a = s.rayst.av3;
  float c = a[0] * vn[0] + a[1] * vn[1] + a[2] * vn[2];
  if (c > 1.0f) c = 1.0f;
  if (c < -1.0f) c = -1.0f;
  float alpha = platform::facos(c);
  if (s.tracest.igen == 1) {
    alpha = s.consts.pi - alpha;
    s.rayst.alpha = alpha;
    s.tracest.itot = 0;
    // sin(alpha) * (rnair / rindex) stays below 1 for any index above that of air: no clamp.
    s.rayst.beta = platform::fasin(platform::fsin(alpha) * (kAir / s.consts.rindex));
    return;
  }
  s.rayst.alpha = alpha;
  s.tracest.itot = 1;
  const float x = platform::fsin(alpha) * (s.consts.rindex / kAir);
  if (std::fabs(x) > 1.0f) return;
  s.tracest.itot = 0;
  s.rayst.beta = platform::fasin(x);
}

inline void winkel(IcerayState& s) { winkel(s, s.geom.fnorm[s.tracest.neb - 1]); }

// +1 for x >= 0 (either zero included), -1 below.
inline float sgn(float x) { return x >= 0.0f ? 1.0f : -1.0f; }
// |a| with the sign of b, a zero b counting as positive.
inline float withSign(float a, float b) { return b >= 0.0f ? std::fabs(a) : -std::fabs(a); }

// A unit vector perpendicular to the unit vector n: n crossed with the axis along which n is
// smallest, which is never parallel to n.
inline void perpendicular(const float n[3], float out[3]) {
  const float ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
  if (ax <= ay && ax <= az) {  // n x (1,0,0)
    out[0] = 0.0f;
    out[1] = n[2];
    out[2] = -n[1];
  } else if (ay <= az) {  // n x (0,1,0)
    out[0] = -n[2];
    out[1] = 0.0f;
    out[2] = n[0];
  } else {  // n x (0,0,1)
    out[0] = n[1];
    out[1] = -n[0];
    out[2] = 0.0f;
  }
  norm3(out);
}

// Works on local copies (the state's vectors alias one another, so the compiler would reload them
// after every store) and writes the frame, av3 and evec back at the end.
inline void fresnel(IcerayState& s, graphics::Random& rng) {
  const float a0 = s.rayst.av3[0], a1 = s.rayst.av3[1], a2 = s.rayst.av3[2];
  const float n0 = s.rayst.vn3[0], n1 = s.rayst.vn3[1], n2 = s.rayst.vn3[2];
  const float p0 = s.polar.evec[0], p1 = s.polar.evec[1], p2 = s.polar.evec[2];
  float alpha = s.rayst.alpha, beta = s.rayst.beta;
  const std::int32_t itot = s.tracest.itot;

  // sv3 = av3 x vn3, normalised; tv3 = vn3 x sv3.
  float sv[3] = {a1 * n2 - a2 * n1, a2 * n0 - a0 * n2, a0 * n1 - a1 * n0};
  const float q = sv[0] * sv[0] + sv[1] * sv[1] + sv[2] * sv[2];
  if (q == 0.0f) [[unlikely]] {
    // The ray runs along the normal: no plane of incidence. acos would have made 3.45e-4 of
    // c = -(1 - 2^-24); the event is taken at exactly normal incidence instead.
    perpendicular(s.rayst.vn3, sv);
    alpha = 0.0f;
    beta = 0.0f;
  } else {
    const float inv = 1.0f / platform::fsqrt(q);
    sv[0] = sv[0] * inv;
    sv[1] = sv[1] * inv;
    sv[2] = sv[2] * inv;
  }
  const float s0 = sv[0], s1 = sv[1], s2 = sv[2];
  const float t0 = n1 * s2 - n2 * s1, t1 = n2 * s0 - n0 * s2, t2 = n0 * s1 - n1 * s0;

  std::int32_t irefl = itot;
  if (itot == 0) {
    float prefl;
    if (alpha == 0.0f) [[unlikely]] {
      // Normal incidence (then beta = 0 too): rs and rp would be 0/0; their common limit.
      const float r0 = (kAir - s.consts.rindex) / (kAir + s.consts.rindex);
      prefl = r0 * r0;
    } else {
      const float p = std::fabs(p0 * s0 + p1 * s1 + p2 * s2);
      const platform::SinTan2 f = platform::fsintan2(alpha - beta, alpha + beta);
      const float rs = f.sinX / f.sinY;
      const float rp = f.tanX / f.tanY;
      prefl = p * p * (rs * rs) + (1.0f - p * p) * (rp * rp);
    }
    s.walk.prefl = prefl;
    irefl = 0;
    if (rng.uniform(s.rayst.iseed) < prefl) irefl = 1;
  }
  s.tracest.irefl = irefl;

  const float l0 = s0 * a0 + s1 * a1 + s2 * a2;
  float l1 = t0 * a0 + t1 * a1 + t2 * a2;
  float l2 = n0 * a0 + n1 * a1 + n2 * a2;
  float phi;
  if (irefl == 1) {
    const float sigma = sgn(l1) * sgn(l2);
    phi = (s.consts.pi - 2.0f * alpha) * sigma;
    l2 = -l2;
  } else {
    const float sigma = sgn(l1);
    phi = std::fabs(alpha - beta) * sigma;
    const platform::SinCos b = platform::fsincos(beta);
    l1 = withSign(b.s, l1);
    l2 = withSign(b.c, l2);
  }
  s.rayst.av3[0] = l0 * s0 + l1 * t0 + l2 * n0;
  s.rayst.av3[1] = l0 * s1 + l1 * t1 + l2 * n1;
  s.rayst.av3[2] = l0 * s2 + l1 * t2 + l2 * n2;

  const float e1 = s0 * p0 + s1 * p1 + s2 * p2;
  const float e2 = t0 * p0 + t1 * p1 + t2 * p2;
  const float e3 = n0 * p0 + n1 * p1 + n2 * p2;
  const platform::SinCos ph = platform::fsincos(phi);
  const float cp = ph.c, sp = ph.s;
  const float e2n = e2 * cp + e3 * sp;
  const float e3n = -e2 * sp + e3 * cp;
  s.polar.evec[0] = e1 * s0 + e2n * t0 + e3n * n0;
  s.polar.evec[1] = e1 * s1 + e2n * t1 + e3n * n1;
  s.polar.evec[2] = e1 * s2 + e2n * t2 + e3n * n2;

  s.frame.sv3[0] = s0;
  s.frame.sv3[1] = s1;
  s.frame.sv3[2] = s2;
  s.frame.tv3[0] = t0;
  s.frame.tv3[1] = t1;
  s.frame.tv3[2] = t2;
  s.frame.lv3[0] = l0;
  s.frame.lv3[1] = l1;
  s.frame.lv3[2] = l2;
}

}  // namespace iceray::kernel
