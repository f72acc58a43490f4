#include "iceray/crystal/birefringence.h"

#include <cmath>

#include "iceray/crystal/kernels.h"
#include "iceray/crystal/polarisation.h"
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
  eo[0] = k[1] * c[2] - k[2] * c[1];
  eo[1] = k[2] * c[0] - k[0] * c[2];
  eo[2] = k[0] * c[1] - k[1] * c[0];
  const float q = eo[0] * eo[0] + eo[1] * eo[1] + eo[2] * eo[2];
  if (q < 1e-12f) {
    // Along the axis: both waves have the index n_o; any pair perpendicular to k serves.
    const float h = hint[0] * k[0] + hint[1] * k[1] + hint[2] * k[2];
    for (int j = 0; j < 3; ++j) eo[j] = hint[j] - h * k[j];
  }
  kernel::norm3(eo);
  ee[0] = k[1] * eo[2] - k[2] * eo[1];
  ee[1] = k[2] * eo[0] - k[0] * eo[2];
  ee[2] = k[0] * eo[1] - k[1] * eo[0];
  kernel::norm3(ee);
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
