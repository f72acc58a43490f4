/*
 * Builds the corners in the crystal frame, then hands rotation and normals to the shared kernels.
 * The order is SetEcken, Eckneu, SetEbenen, as each reads what the one before wrote.
 */
#include "iceray/crystal/geometry.h"

#include "iceray/crystal/turn.h"
#include "platform/elementary.h"

namespace iceray {

void SetEcken(IcerayState& s) {
  const float r = s.consts.r;
  const float hz = s.consts.h / 2.0f;
  const float sx = platform::fsqrt(3.0f) / 2.0f * r;
  const float ry = r / 2.0f;
  const float ff = s.shapes.ff[s.crystst.ktyp - 1];
  const float base[6][2] = {{0.0f, -r}, {sx, -ry}, {sx, ry}, {0.0f, r}, {-sx, ry}, {-sx, -ry}};
  float(*e)[3] = s.geom.eck0;
  for (int i = 0; i < 6; ++i) {
    e[i][0] = base[i][0] * ff;
    e[i][1] = base[i][1] * ff;
    e[i][2] = hz;
    e[i + 6][0] = base[i][0];
    e[i + 6][1] = base[i][1];
    e[i + 6][2] = -hz;
  }
  // Negating both y and z is a rotation, not a mirroring, so the corner order still gives outward
  // normals.
  if (s.crystst.Tri == 3) {
    for (int i = 0; i < 12; ++i) {
      e[i][1] = -e[i][1];
      e[i][2] = -e[i][2];
    }
  }
}

void Eckneu(IcerayState& s, float dw1, float dw2, float dw3) { kernel::rotate(s, dw1, dw2, dw3); }

void SetEbenen(IcerayState& s) { kernel::normals(s); }

void Norm3(float v[3]) { kernel::norm3(v); }

}  // namespace iceray
