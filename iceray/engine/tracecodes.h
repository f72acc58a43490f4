// Trace codes: each face event of a ray that is recorded (the analysis' recording pass) stores a
// code of the crystal and the face, 100*imult + 10*ktyp + f for a simple crystal and
// 100*ktyp + 10*Tri + f for a part of a composite one; the ray-trace file iceray.ray lists them.
// A ray with 200 codes stops the program (RayStop), as the original's trace array did.
#pragma once

#include <cstdint>

#include "iceray/state.h"

namespace iceray {

// Code of a face event at face f of the current crystal.
std::int32_t traceCode(const IcerayState& s, std::int16_t f);

// A stop raised inside the ray loop, where no text layer is at hand: whoever runs the loop ends the
// program with io.stop(message) at that point of its outputs.
struct RayStop {
  const char* message;
};

// Stores the code of the face cut just counted in itrace; at the 200th code of a ray it raises
// RayStop{"itrace.eq.200"}.
void tracerec(IcerayState& s, std::int16_t f);

}  // namespace iceray
