// The crystal solid: a hexagonal prism (or a frustum of a hexagonal pyramid when tapered) with 12
// corners and 8 plane faces, built in the crystal frame, turned into the lab frame by DrehMa, and its
// unit outward face normals. Everything is single precision, evaluated in the written order, with
// the elementary functions of platform/elementary.h, so the corners are the same bits everywhere.
#pragma once

#include <cstdint>

#include "iceray/crystal/hexagon.h"
#include "iceray/state.h"

namespace iceray {

// Builds geom.eck0 from consts.r, consts.h, shapes.ff[ktyp-1] and crystst.Tri (Tri = 3: turned by
// 180 degrees about x, so the smaller hexagon of the lower end part lies at -z).
void SetEcken(IcerayState& s);

// Builds walk.DrehMa = Rz(dw1) Rx(dw2) Rz(dw3) and geom.eck = DrehMa * eck0.
void Eckneu(IcerayState& s, float dw1, float dw2, float dw3);

// geom.fnorm for faces 1..consts.nface from geom.eck. A collapsed face 1 (taper ff = 0: the end part
// ends in a point) has no plane of its own; it gets the normal opposite to face 2, the limit of the
// shrinking end face, so no division by zero happens.
void SetEbenen(IcerayState& s);

// Scales v to unit length in place. A zero vector is left as it is.
void Norm3(float v[3]);

}  // namespace iceray
