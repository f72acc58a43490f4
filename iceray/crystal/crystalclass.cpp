/*
 * Turns a class's table entries into a sized solid: the result of startConstants must be in the
 * state first, since takeCrystal divides by its raddeg, and takeCrystal fills the class's tables
 * before shapeCrystal draws, sizes and builds.
 */
#include "iceray/crystal/crystalclass.h"

#include "iceray/crystal/composite.h"
#include "iceray/crystal/geometry.h"
#include "iceray/math/constants.h"
#include "platform/elementary.h"

namespace iceray {

Consts startConstants(float rindex) {
  Consts c;
  c.pi = math::programPi();
  c.pihalf = c.pi / 2.0f;
  c.raddeg = 180.0f / c.pi;
  c.nface = 8;
  c.npts = 100;
  c.rindex = rindex;
  return c;
}

void setPartTables(IcerayState& s, float w1, float w2, float w3) {
  s.shapes.wvar[0] = w1;
  s.shapes.wvar[1] = w2;
  s.shapes.wvar[2] = w3;
  s.shapes.fvar[0] = endTaper(w1);
  s.shapes.fvar[1] = 1.0f;
  s.shapes.fvar[2] = endTaper(w3);
}

void takeCrystal(IcerayState& s, float ang1Deg, float ang2Deg) {
  const std::int32_t k = s.crystst.ktyp;
  s.orient.ang1r = ang1Deg / s.consts.raddeg;
  s.orient.ang2r = ang2Deg / s.consts.raddeg;
  // ktyp counts from 1, hence the k - 1 indices.
  if (k <= 7) {
    s.shapes.ff[k - 1] = 1.0f;
  } else {
    setPartTables(s, s.shapes.hvar1[k - 1], s.shapes.hclass[k - 1], s.shapes.hvar3[k - 1]);
  }
}

void sizeCrystal(IcerayState& s) {
  s.consts.r = 1.0f;
  s.consts.h = 2.0f * s.consts.r / s.walk.dzuh;
  // Half the length and r are the legs: dzuh = 2 gives h = 1 and rcry = sqrt(1.25), about 1.118.
  s.consts.rcry = platform::fsqrt(s.consts.r * s.consts.r + (s.consts.h / 2.0f) * (s.consts.h / 2.0f));
  s.walk.rdisk = s.consts.rcry;
}

void shapeCrystal(IcerayState& s, platform::Random& rng, float& eck0Length) {
  GetKristallpara(s, rng, s.walk.dzuh);
  sizeCrystal(s);
  if (s.crystst.ktyp <= 7) {
    // Exact equality suffices: the same dzuh gives the same h bit for bit.
    if (eck0Length == s.consts.h) return;
    eck0Length = s.consts.h;
  } else {
    // The composite build overwrites eck0, so the next simple crystal must not match a remembered
    // length.
    eck0Length = 0.0f;
  }
  SetEcken(s);
}

}  // namespace iceray
