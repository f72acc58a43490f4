// The face test: does the straight line through rayst.R1 along rayst.av3 cut face n of the turned
// crystal? The face is spanned from its origin corner ka by the edges E1 (to kb) and E2 (to kc); the
// line is solved for face coordinates u, v and line parameter t with three true divisions by the
// determinant. The whole line counts (t of either sign), and every bound is inclusive, so a cut on an
// edge or corner counts for each face that shares it.
#pragma once

#include <cstdint>

#include "iceray/state.h"

namespace iceray {

// Below this |det| the line runs parallel to the face: never cut, and no division happens.
inline constexpr float kDetLimit = 1.0E-13f;

// ja = 1 when face n (1..8) is cut, else 0. Writes rayst.hitp = R1 + t*av3 for every face that is
// not parallel to the line, whether it is cut or not.
void Schnit(IcerayState& s, std::int16_t n, std::int16_t& ja);

}  // namespace iceray
