#include "iceray/crystal/birefringence.h"

#include <cmath>

#include "iceray/crystal/turn.h"
#include "iceray/math/vec3.h"
#include "iceray/crystal/fresnel.h"
#include "platform/elementary.h"

namespace iceray {

float ExtraordinaryIndex(float cosTheta, float no, float ne) {
  const float c2 = cosTheta * cosTheta;
  const float s2 = 1.0f - c2 > 0.0f ? 1.0f - c2 : 0.0f;
  return 1.0f / platform::fsqrt(c2 / (no * no) + s2 / (ne * ne));
}

void OpticAxis(const IcerayState& s, float c[3]) {
  const float(*m)[3] = s.walk.DrehMa;
  c[0] = m[0][2];
  c[1] = m[1][2];
  c[2] = m[2][2];
}

void EigenPolarisations(const float k[3], const float c[3], const float hint[3], float eo[3], float ee[3]) {
  math::cross(k, c, eo);
  const float q = math::dot(eo, eo);
  if (q < 1e-12f) {
    // Along the axis: both waves have the index n_o; any pair perpendicular to k serves.
    const float h = math::dot(hint, k);
    for (int j = 0; j < 3; ++j) eo[j] = hint[j] - h * k[j];
  }
  math::normalize(eo);
  math::cross(k, eo, ee);
  math::normalize(ee);
}

float RefractExtraordinary(const float k[3], const float vn[3], float n1, float no, float ne, const float c[3],
                           float kt[3]) {
  float n = no;
  for (int i = 0; i < 4; ++i) {
    if (!RefractDirection(k, vn, n1, n, kt)) return 0.0f;
    const float nn = ExtraordinaryIndex(kt[0] * c[0] + kt[1] * c[1] + kt[2] * c[2], no, ne);
    if (nn == n) return n;
    n = nn;
  }
  return RefractDirection(k, vn, n1, n, kt) ? n : 0.0f;
}

double MinimumDeviation(double apex, double n, double n1) {
  return 2.0 * std::asin(n / n1 * std::sin(apex / 2.0)) - apex;
}

}  // namespace iceray
