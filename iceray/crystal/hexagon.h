// The corners and faces of the crystal solid: 12 corners (two hexagons) and 8 plane faces (the
// two end faces, then the six prism faces), numbered as the program numbers them.
#pragma once

#include <cstdint>

namespace iceray {

// Corner numbers (1-based) per face (index face-1). Face test: origin corner ka and the edges to kb
// and kc. Normal: three corners in the order that makes (P2-P1) x (P3-P1) point out of the solid.
inline constexpr std::int32_t ka[8] = {2, 8, 7, 8, 9, 10, 11, 12};
inline constexpr std::int32_t kb[8] = {1, 7, 1, 2, 3, 4, 5, 6};
inline constexpr std::int32_t kc[8] = {3, 9, 8, 9, 10, 11, 12, 7};
inline constexpr std::int32_t ke1[8] = {1, 7, 2, 3, 4, 5, 6, 1};
inline constexpr std::int32_t ke2[8] = {3, 11, 7, 8, 9, 10, 11, 12};
inline constexpr std::int32_t ke3[8] = {5, 9, 8, 9, 10, 11, 12, 7};

}  // namespace iceray
