// The crystal solid: a hexagonal prism (or a frustum of a hexagonal pyramid when tapered) with 12
// corners and 8 plane faces, built in the crystal frame, turned into the lab frame by DrehMa, and its
// unit outward face normals. Everything is single precision, evaluated in the written order, with
// the elementary functions of platform/elementary.h, so the corners are the same bits everywhere.
#pragma once

#include <cstdint>

#include "iceray/state.h"

namespace iceray {

// Corner numbers (1-based) per face (index face-1). Face test: origin corner ka and the edges to kb
// and kc. Normal: three corners in the order that makes (P2-P1) x (P3-P1) point out of the solid.
inline constexpr std::int32_t ka[8] = {2, 8, 7, 8, 9, 10, 11, 12};
inline constexpr std::int32_t kb[8] = {1, 7, 1, 2, 3, 4, 5, 6};
inline constexpr std::int32_t kc[8] = {3, 9, 8, 9, 10, 11, 12, 7};
inline constexpr std::int32_t ke1[8] = {1, 7, 2, 3, 4, 5, 6, 1};
inline constexpr std::int32_t ke2[8] = {3, 11, 7, 8, 9, 10, 11, 12};
inline constexpr std::int32_t ke3[8] = {5, 9, 8, 9, 10, 11, 12, 7};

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
