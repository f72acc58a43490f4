// The optics at a face, as inline functions for the public routines (optics.h) and the walk: the
// angles of incidence and refraction by Snell's law (Winkel), the Monte-Carlo choice between
// reflection and refraction by the Fresnel reflectance and the turned direction and polarisation
// (Fresnel). Internal to iceray/crystal/; the order of operations is the routines' own.
#pragma once

#include <cmath>
#include <cstdint>

#include "iceray/crystal/turn.h"
#include "iceray/state.h"
#include "platform/elementary.h"
#include "platform/elementary_pairs.h"
#include "platform/random.h"

namespace iceray::kernel {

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
inline void fresnel(IcerayState& s, platform::Random& rng) {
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
