// The ray-trace file iceray.ray: the rays of the recording run that land in the analysis window,
// each with the trace codes of the crystal faces it met.
#pragma once

#include <cstdint>
#include <span>

#include "iceray/engine/tracecodes.h"
#include "textio/textio.h"

namespace iceray {

inline constexpr int kRayUnit = 8;

// Opens iceray.ray as unit 8 and writes the three header records (the parameter file's titles,
// then the column heading).
void openTraceFile(textio::TextIO& io, std::string_view title1, std::string_view title2);

// Writes the record of a ray: its record number lfn, its number loop1 and its trace codes.
void writeTraceRecord(textio::TextIO& io, std::int32_t lfn, std::int32_t loop1, std::span<const std::int32_t> codes);

}  // namespace iceray
