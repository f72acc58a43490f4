// The ray-trace file iceray.ray: the rays of the recording run that land in the analysis window,
// each with the trace codes of the crystal faces it met.
#pragma once

#include <cstdint>

#include "iceray/engine/tracecodes.h"
#include "iceray/films/chart/chart.h"

namespace iceray {

// Opens iceray.ray as unit 8 and writes the three header records.
void openTraceFile(Chart& p);

// Writes the current ray's record: lfn (counted up first), loop1 and its trace codes.
void writeTraceRecord(Chart& p);

}  // namespace iceray
