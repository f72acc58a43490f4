// Trace codes and the records of iceray.ray.
#include "iceray/films/chart/tracefile.h"

namespace iceray {

void openTraceFile(textio::TextIO& io, std::string_view title1, std::string_view title2) {
  static const textio::Format a("(A)");
  io.open(kRayUnit, "iceray.ray", textio::OpenMode::Replace);
  io.write(kRayUnit, a, {title1});
  io.write(kRayUnit, a, {title2});
  io.write(kRayUnit, a,
           {"lfn loopnumber trace(sequence of                      imult/population/crystal face)"});
}

void writeTraceRecord(textio::TextIO& io, std::int32_t lfn, std::int32_t loop1, std::span<const std::int32_t> codes) {
  // The lead fills 1 + 4 + 7 + 2 = 14 columns, which the 14X of the following lines matches, so
  // the codes stay in columns. Three lines hold 48 codes; 20 codes put 16 on the first and 4 on
  // the second.
  static const textio::Format rec("(1X,I4,I7,2X,16I4,/,14X,16I4,/,14X,16I4)");
  io.write(kRayUnit, rec, {lfn, loop1, codes});
}

}  // namespace iceray
