#include "iceray/crystal/optics.h"

#include <cmath>

#include "platform/elementary.h"

namespace iceray {

namespace {

// +1 for x >= 0 (either zero included), -1 below.
inline float sgn(float x) { return x >= 0.0f ? 1.0f : -1.0f; }
// |a| with the sign of b, a zero b counting as positive.
inline float withSign(float a, float b) { return b >= 0.0f ? std::fabs(a) : -std::fabs(a); }

// A unit vector perpendicular to the unit vector n: n crossed with the axis along which n is
// smallest, which is never parallel to n.
void perpendicular(const float n[3], float out[3]) {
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

}  // namespace

void Winkel(IcerayState& s) {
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
    s.rayst.beta = platform::fasin(platform::fsin(alpha) * (rnair / s.consts.rindex));
    return;
  }
  s.rayst.alpha = alpha;
  s.tracest.itot = 1;
  const float x = platform::fsin(alpha) * (s.consts.rindex / rnair);
  if (std::fabs(x) > 1.0f) return;
  s.tracest.itot = 0;
  s.rayst.beta = platform::fasin(x);
}

void Fresnel(IcerayState& s, graphics::Random& rng) {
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
      const float r0 = (rnair - s.consts.rindex) / (rnair + s.consts.rindex);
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

}  // namespace iceray
