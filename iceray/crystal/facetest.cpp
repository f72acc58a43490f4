/*
 * Solves line against face as a 3x3 system by Cramer's rule, sharing the cross product c between
 * the determinant and u. The bounds on u and v then depend on whether the face is a hexagon or a
 * prism side.
 */
#include "iceray/crystal/facetest.h"

#include <cmath>

#include "iceray/crystal/geometry.h"

namespace iceray {

void Schnit(IcerayState& s, std::int16_t n, std::int16_t& ja) {
  const float* a = s.geom.eck[ka[n - 1] - 1];
  const float* b = s.geom.eck[kb[n - 1] - 1];
  const float* c3 = s.geom.eck[kc[n - 1] - 1];
  const float* r1 = s.rayst.R1;
  const float* d = s.rayst.av3;
  const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const float e2[3] = {c3[0] - a[0], c3[1] - a[1], c3[2] - a[2]};
  const float dd[3] = {r1[0] - a[0], r1[1] - a[1], r1[2] - a[2]};
  // c = E2 x d
  const float c[3] = {e2[1] * d[2] - e2[2] * d[1], e2[2] * d[0] - e2[0] * d[2], e2[0] * d[1] - e2[1] * d[0]};
  const float det = e1[0] * c[0] + e1[1] * c[1] + e1[2] * c[2];
  // Returning here leaves hitp at its previous value, so read it only after a non-parallel face.
  if (std::fabs(det) < kDetLimit) {
    ja = 0;
    return;
  }
  // D x d and E1 x E2
  const float dxd[3] = {dd[1] * d[2] - dd[2] * d[1], dd[2] * d[0] - dd[0] * d[2], dd[0] * d[1] - dd[1] * d[0]};
  const float n12[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                        e1[0] * e2[1] - e1[1] * e2[0]};
  const float u = (dd[0] * c[0] + dd[1] * c[1] + dd[2] * c[2]) / det;
  const float v = (e1[0] * dxd[0] + e1[1] * dxd[1] + e1[2] * dxd[2]) / det;
  const float t = -(dd[0] * n12[0] + dd[1] * n12[1] + dd[2] * n12[2]) / det;
  s.rayst.hitp[0] = r1[0] + t * d[0];
  s.rayst.hitp[1] = r1[1] + t * d[1];
  s.rayst.hitp[2] = r1[2] + t * d[2];
  bool cut = u >= 0.0f && v >= 0.0f;
  if (cut) {
    if (n <= 2) {
      // In units of the two edges the hexagon's corners are (0,0), (1,0), (2,1), (2,2), (1,2),
      // (0,1); |u - v| <= 1 trims the other two corners of the 2x2 square.
      cut = u <= 2.0f && v <= 2.0f && std::fabs(u - v) <= 1.0f;
    } else {
      const float ff = s.shapes.ff[s.crystst.ktyp - 1];
      // The width shrinks linearly from 1 at the untapered hexagon to ff at the other: ff = 0.5
      // allows v up to 0.75 at u = 0.5.
      cut = u <= 1.0f && v <= 1.0f + (ff - 1.0f) * u;
    }
  }
  ja = cut ? 1 : 0;
}

}  // namespace iceray
