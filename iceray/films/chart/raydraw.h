// Ray-path drawings: up to six selected rays, each drawn with the crystals it passes through,
// projected along z into one cell of a 3 x 2 grid, with its number, its first trace codes, its
// dashed path and a yellow mark at the last face event.
#pragma once

#include <cstdint>

#include "iceray/films/chart/chart.h"

namespace iceray {

// op 0: the ray enters a crystal at `face`; op 1: it reaches `face`; op 2: it has finished.
void raydraw(Chart& p, std::int16_t face, std::int32_t op);

}  // namespace iceray
