// The ray-trace file iceray.ray: the rays of the recording run that land in the analysis window,
// each with the trace codes of the crystal faces it met.
#pragma once

#include <cstdint>

#include "iceray/program.h"

namespace iceray {

// Code of a face event at face f of the current crystal: 100*imult + 10*ktyp + f for a simple
// crystal, 100*ktyp + 10*Tri + f for a part of a composite crystal.
std::int32_t traceCode(const IcerayState& s, std::int16_t f);

// A stop raised inside the ray loop, where no text layer is at hand: whoever runs the loop ends the
// program with io.stop(message) at that point of its outputs.
struct RayStop {
  const char* message;
};

// Stores the code of the face cut just counted in itrace; at the 200th code of a ray it raises
// RayStop{"itrace.eq.200"}.
void tracerec(IcerayState& s, std::int16_t f);

// Opens iceray.ray as unit 8 and writes the three header records.
void openTraceFile(Program& p);

// Writes the current ray's record: lfn (counted up first), loop1 and its trace codes.
void writeTraceRecord(Program& p);

}  // namespace iceray
