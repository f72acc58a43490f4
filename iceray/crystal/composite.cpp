#include "iceray/crystal/composite.h"

#include "iceray/crystal/geometry.h"

namespace iceray {

void GetKristallpara(IcerayState& s, platform::Random& rng, float& dzuh) {
  const std::int32_t ktyp = s.crystst.ktyp;
  if (ktyp >= 8) {
    const float* w = s.shapes.wvar;
    const float sum = w[0] + w[1] + w[2];
    const float t = sum * rng.uniform(s.rayst.iseed);
    std::int16_t tri;
    if (w[0] > t) {
      tri = 1;
    } else if (w[0] + w[1] >= t) {
      tri = 2;
    } else {
      tri = 3;
    }
    s.crystst.Tri = tri;
    dzuh = w[tri - 1];
    s.shapes.ff[ktyp - 1] = s.shapes.fvar[tri - 1];
  } else {
    s.crystst.Tri = 0;
    dzuh = s.shapes.hclass[ktyp - 1];
  }
}

std::int32_t IsJoint(std::int16_t face, std::int16_t Tri) {
  if (face <= 2 && Tri > 0 && (Tri == 2 || ((Tri == 1 || Tri == 3) && face == 2))) return 1;
  return 0;
}

void NextTri(IcerayState& s, std::int16_t& i32, float& dzuh, float dw1, float dw2, float dw3) {
  std::int16_t tri;
  std::int16_t neb;
  float sigma;
  switch (s.crystst.Tri * 10 + i32) {
    case 12: tri = 2; neb = 1; sigma = 1.0f; break;
    case 21: tri = 1; neb = 2; sigma = -1.0f; break;
    case 22: tri = 3; neb = 2; sigma = 1.0f; break;
    case 32: tri = 2; neb = 2; sigma = 1.0f; break;
    default: return;  // outer end face of part 1 or 3: an optical event, no move
  }
  s.crystst.Tri = tri;
  s.tracest.neb = neb;
  const float h0 = s.consts.h;
  const std::int32_t ktyp = s.crystst.ktyp;
  s.shapes.ff[ktyp - 1] = s.shapes.fvar[tri - 1];
  dzuh = s.shapes.wvar[tri - 1];
  s.consts.h = 2.0f * s.consts.r / dzuh;
  // Unit vector from the old part's centre towards its face 1, from the old corners.
  float c[3];
  for (int j = 0; j < 3; ++j) c[j] = s.geom.eck[0][j] + s.geom.eck[3][j];
  Norm3(c);
  const float shift = sigma * (s.consts.h / 2.0f + h0 / 2.0f);
  for (int j = 0; j < 3; ++j) {
    s.rayst.hitp[j] = s.rayst.hitp[j] + shift * c[j];
    s.rayst.R1[j] = s.rayst.hitp[j];
  }
  SetEcken(s);
  Eckneu(s, dw1, dw2, dw3);
  SetEbenen(s);
  i32 = 0;
}

}  // namespace iceray
