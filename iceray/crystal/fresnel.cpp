/*
 * Computes amplitudes and powers from a cosine alone, and separately bends a direction vector.
 * Both take the squared sine of refraction above 1 as total reflection, and neither keeps state.
 */
#include "iceray/crystal/fresnel.h"

#include "iceray/crystal/faceoptics.h"
#include "iceray/math/vec3.h"
#include "platform/elementary.h"

namespace iceray {

using math::dot;

FresnelCoefficients FresnelAt(float n1, float n2, float ci) {
  // Rounding in a dot product of unit vectors can pass 1, which would make st2 negative.
  if (ci > 1.0f) ci = 1.0f;
  if (ci < 0.0f) ci = 0.0f;
  FresnelCoefficients f;
  const float r = n1 / n2;
  const float st2 = r * r * (1.0f - ci * ci);
  const float a = n1 * ci, b = n2 * ci;
  if (st2 > 1.0f) {
    // ct = i kappa, the evanescent wave decaying away from the face: r = (a - i c)/(a + i c).
    const float kappa = platform::fsqrt(st2 - 1.0f);
    const float cs = n2 * kappa, cp = n1 * kappa;
    const float ds = a * a + cs * cs, dp = b * b + cp * cp;
    f.rs = Complexf((a * a - cs * cs) / ds, -2.0f * a * cs / ds);
    f.rp = Complexf((b * b - cp * cp) / dp, -2.0f * b * cp / dp);
    f.total = true;
    return f;
  }
  const float ct = platform::fsqrt(1.0f - st2);
  const float ds = a + n2 * ct, dp = b + n1 * ct;
  f.ct = ct;
  f.rs = (a - n2 * ct) / ds;
  f.rp = (b - n1 * ct) / dp;
  f.ts = 2.0f * a / ds;
  f.tp = 2.0f * a / dp;
  // For n1 = 1, n2 = 1.5, ci = 1 this is 6 and ds is 2.5, so Ts = 0.96, matching rs = -0.2.
  const float four = 4.0f * a * (n2 * ct);
  f.Ts = four / (ds * ds);
  f.Tp = four / (dp * dp);
  return f;
}

bool RefractDirection(const float k[3], const float vn[3], float n1, float n2, float kt[3]) {
  const float c = dot(k, vn);
  const float r = n1 / n2;
  float tan[3];
  for (int j = 0; j < 3; ++j) tan[j] = r * (k[j] - c * vn[j]);
  const float st2 = dot(tan, tan);
  if (st2 > 1.0f) return false;
  // Flipping vn flips c and ct together, so kt is the same for either orientation.
  const float ct = kernel::withSign(platform::fsqrt(1.0f - st2), c);
  for (int j = 0; j < 3; ++j) kt[j] = tan[j] + ct * vn[j];
  kernel::norm3(kt);
  return true;
}

}  // namespace iceray
