// Trace codes and the records of iceray.ray.
#include "iceray/films/chart/tracefile.h"

#include <span>

namespace iceray {

void openTraceFile(Chart& p) {
  static const textio::Format a("(A)");
  auto& io = p.io;
  io.open(kRayUnit, "iceray.ray", textio::OpenMode::Replace);
  io.write(kRayUnit, a, {p.d.title1});
  io.write(kRayUnit, a, {p.d.title2});
  io.write(kRayUnit, a,
           {"lfn loopnumber trace(sequence of                      imult/population/crystal face)"});
}

void writeTraceRecord(Chart& p) {
  static const textio::Format rec("(1X,I4,I7,2X,16I4,/,14X,16I4,/,14X,16I4)");
  auto& s = p.s;
  s.crystst.lfn += 1;
  const std::int32_t n = s.tracest.itrace > 0 ? s.tracest.itrace : 0;
  p.io.write(kRayUnit, rec,
             {s.crystst.lfn, s.crystst.loop1, std::span<const std::int32_t>(s.tracest.trace, static_cast<std::size_t>(n))});
}

}  // namespace iceray
