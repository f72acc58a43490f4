// The crystal routines as first written, formula by formula with the elementary functions and no
// tables, kept as the reference for the walk's optimised kernels: both must give the same bits.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/random.h"
#include "iceray/crystal/geometry.h"
#include "iceray/crystal/optics.h"
#include "iceray/state.h"
#include "platform/elementary.h"

namespace crystaltest::ref {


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
  const float inv = 1.0f / platform::fsqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
  out[0] = out[0] * inv;
  out[1] = out[1] * inv;
  out[2] = out[2] * inv;
}


inline void drawEntryPoint(iceray::IcerayState& s, platform::Random& rng) {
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
    iceray::Norm3(u);
  }
  v[0] = a[1] * u[2] - a[2] * u[1];
  v[1] = a[2] * u[0] - a[0] * u[2];
  v[2] = a[0] * u[1] - a[1] * u[0];
  iceray::Norm3(v);
  const float x1 = rng.uniform(s.rayst.iseed);
  s.walk.psi = 2.0f * s.consts.pi * x1;
  const float x2 = rng.uniform(s.rayst.iseed);
  s.walk.rho = s.walk.rdisk * platform::fsqrt(x2);
  const float rc = s.walk.rho * platform::fcos(s.walk.psi);
  const float rs = s.walk.rho * platform::fsin(s.walk.psi);
  for (int j = 0; j < 3; ++j) s.rayst.R1[j] = rc * u[j] + rs * v[j];
}

// The orientation laws, each uniform number drawn in the order of the law's table.
inline void getOrient(const iceray::IcerayState& s, platform::Random& rng, float& dw1, float& dw2, float& dw3) {
  using namespace platform;
  const float pi = s.consts.pi, twopi = 2.0f * pi;
  const std::int16_t seed = s.rayst.iseed;
  auto x = [&]() { return rng.uniform(seed); };
  auto gauss = [&]() {
    const float a = x();
    const float b = x();
    return fsqrt(-2.0f * flog(a)) * fcos(twopi * b);
  };
  const float a1 = s.orient.ang1r, a2 = s.orient.ang2r;
  dw1 = twopi * x();
  switch (s.crystst.ktyp) {
    case 2:
    case 9: {
      const float g = gauss();
      dw2 = fcos(pi * x()) * a1 * g;
      dw3 = twopi * x();
      break;
    }
    case 3:
    case 10: {
      const float g = gauss();
      dw2 = fcos(pi * x()) * a1 * g + pi / 2.0f;
      dw3 = twopi * x();
      break;
    }
    case 4:
    case 11: {
      const float g1 = gauss();
      dw2 = std::fabs(a1) * g1 + pi / 2.0f;
      const float g2 = gauss();
      dw3 = fcos(pi * x()) * a2 * g2 + pi / 6.0f;
      break;
    }
    case 5: {
      const float g1 = gauss();
      dw2 = famod(fcos(pi * x()) * a1 * g1, twopi);
      const float g2 = gauss();
      dw3 = famod(fcos(pi * x()) * a2 * g2 + pi / 6.0f, twopi);
      break;
    }
    case 6:
      dw2 = a1;
      dw3 = twopi * x();
      break;
    case 7: {
      const float x2 = x();
      dw2 = a1 * fsqrt(1.0f - x2 * x2);
      dw3 = twopi * x();
      break;
    }
    default:
      dw2 = facos(1.0f - 2.0f * x());
      dw3 = twopi * x();
      break;
  }
}

inline void eckneu(iceray::IcerayState& s, float dw1, float dw2, float dw3) {
  const float c1 = platform::fcos(dw1), s1 = platform::fsin(dw1);
  const float c2 = platform::fcos(dw2), s2 = platform::fsin(dw2);
  const float c3 = platform::fcos(dw3), s3 = platform::fsin(dw3);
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
  for (int i = 0; i < 12; ++i) {
    const float* p = s.geom.eck0[i];
    for (int j = 0; j < 3; ++j) s.geom.eck[i][j] = m[j][0] * p[0] + m[j][1] * p[1] + m[j][2] * p[2];
  }
}

inline void setEbenen(iceray::IcerayState& s) {
  bool face1Collapsed = false;
  for (int k = 0; k < s.consts.nface; ++k) {
    const float* p1 = s.geom.eck[iceray::ke1[k] - 1];
    const float* p2 = s.geom.eck[iceray::ke2[k] - 1];
    const float* p3 = s.geom.eck[iceray::ke3[k] - 1];
    const float a[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    const float b[3] = {p3[0] - p1[0], p3[1] - p1[1], p3[2] - p1[2]};
    const float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const float q = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    float* f = s.geom.fnorm[k];
    if (q == 0.0f) {
      // Only a collapsed end face has three coincident corners; see the header.
      if (k == 0) face1Collapsed = true;
      f[0] = f[1] = f[2] = 0.0f;
      continue;
    }
    const float inv = 1.0f / platform::fsqrt(q);
    f[0] = n[0] * inv;
    f[1] = n[1] * inv;
    f[2] = n[2] * inv;
  }
  if (face1Collapsed && s.consts.nface >= 2) {
    for (int j = 0; j < 3; ++j) s.geom.fnorm[0][j] = -s.geom.fnorm[1][j];
  }
}

inline void winkel(iceray::IcerayState& s) {
  float* vn = s.rayst.vn3;
  const float* f = s.geom.fnorm[s.tracest.neb - 1];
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
    // sin(alpha) * 0.7515 < 1: no clamp needed here.
    s.rayst.beta = platform::fasin(platform::fsin(alpha) * (iceray::rnair / s.consts.rindex));
    return;
  }
  s.rayst.alpha = alpha;
  s.tracest.itot = 1;
  const float x = platform::fsin(alpha) * (s.consts.rindex / iceray::rnair);
  if (std::fabs(x) > 1.0f) return;
  s.tracest.itot = 0;
  s.rayst.beta = platform::fasin(x);
}

inline void fresnel(iceray::IcerayState& s, platform::Random& rng) {
  const float* a = s.rayst.av3;
  const float* vn = s.rayst.vn3;
  float* sv = s.frame.sv3;
  float* tv = s.frame.tv3;
  float* lv = s.frame.lv3;
  float* e = s.polar.evec;
  float alpha = s.rayst.alpha, beta = s.rayst.beta;
  std::int32_t irefl = s.tracest.itot;

  // sv3 = av3 x vn3, normalised; tv3 = vn3 x sv3.
  sv[0] = a[1] * vn[2] - a[2] * vn[1];
  sv[1] = a[2] * vn[0] - a[0] * vn[2];
  sv[2] = a[0] * vn[1] - a[1] * vn[0];
  const float q = sv[0] * sv[0] + sv[1] * sv[1] + sv[2] * sv[2];
  if (q == 0.0f) {
    // The ray runs along the normal: no plane of incidence. The angles acos made of c = +-(1 - 2^-24)
    // would be 3.45e-4; the event is taken at exactly normal incidence instead.
    perpendicular(vn, sv);
    alpha = 0.0f;
    beta = 0.0f;
  } else {
    const float inv = 1.0f / platform::fsqrt(q);
    sv[0] = sv[0] * inv;
    sv[1] = sv[1] * inv;
    sv[2] = sv[2] * inv;
  }
  tv[0] = vn[1] * sv[2] - vn[2] * sv[1];
  tv[1] = vn[2] * sv[0] - vn[0] * sv[2];
  tv[2] = vn[0] * sv[1] - vn[1] * sv[0];

  if (s.tracest.itot == 0) {
    float prefl;
    if (alpha == 0.0f) {
      // Normal incidence (then beta = 0 too): rs and rp would be 0/0; their common limit.
      const float r0 = (iceray::rnair - s.consts.rindex) / (iceray::rnair + s.consts.rindex);
      prefl = r0 * r0;
    } else {
      const float p = std::fabs(e[0] * sv[0] + e[1] * sv[1] + e[2] * sv[2]);
      const float rs = platform::fsin(alpha - beta) / platform::fsin(alpha + beta);
      const float rp = platform::ftan(alpha - beta) / platform::ftan(alpha + beta);
      prefl = p * p * (rs * rs) + (1.0f - p * p) * (rp * rp);
    }
    s.walk.prefl = prefl;
    irefl = 0;
    const float x = rng.uniform(s.rayst.iseed);
    if (x < prefl) irefl = 1;
  }
  s.tracest.irefl = irefl;

  lv[0] = sv[0] * a[0] + sv[1] * a[1] + sv[2] * a[2];
  lv[1] = tv[0] * a[0] + tv[1] * a[1] + tv[2] * a[2];
  lv[2] = vn[0] * a[0] + vn[1] * a[1] + vn[2] * a[2];
  float phi;
  if (irefl == 1) {
    const float sigma = sgn(lv[1]) * sgn(lv[2]);
    phi = (s.consts.pi - 2.0f * alpha) * sigma;
    lv[2] = -lv[2];
  } else {
    const float sigma = sgn(lv[1]);
    phi = std::fabs(alpha - beta) * sigma;
    lv[1] = withSign(platform::fsin(beta), lv[1]);
    lv[2] = withSign(platform::fcos(beta), lv[2]);
  }
  float* av = s.rayst.av3;
  av[0] = lv[0] * sv[0] + lv[1] * tv[0] + lv[2] * vn[0];
  av[1] = lv[0] * sv[1] + lv[1] * tv[1] + lv[2] * vn[1];
  av[2] = lv[0] * sv[2] + lv[1] * tv[2] + lv[2] * vn[2];

  const float e1 = sv[0] * e[0] + sv[1] * e[1] + sv[2] * e[2];
  const float e2 = tv[0] * e[0] + tv[1] * e[1] + tv[2] * e[2];
  const float e3 = vn[0] * e[0] + vn[1] * e[1] + vn[2] * e[2];
  const float cp = platform::fcos(phi), sp = platform::fsin(phi);
  const float e2n = e2 * cp + e3 * sp;
  const float e3n = -e2 * sp + e3 * cp;
  e[0] = e1 * sv[0] + e2n * tv[0] + e3n * vn[0];
  e[1] = e1 * sv[1] + e2n * tv[1] + e3n * vn[1];
  e[2] = e1 * sv[2] + e2n * tv[2] + e3n * vn[2];
}

}  // namespace crystaltest::ref
