/*
 * Packs crystal and face into one decimal number and files it under the ray's event count.
 */
#include "iceray/engine/tracecodes.h"

namespace iceray {

std::int32_t traceCode(const IcerayState& s, std::int16_t f) {
  if (s.crystst.Tri == 0) return 100 * s.viewst.imult + 10 * s.crystst.ktyp + f;
  return 100 * s.crystst.ktyp + 10 * s.crystst.Tri + f;
}

void tracerec(IcerayState& s, std::int16_t f) {
  auto& t = s.tracest;
  // itrace must already count this event: slots start at itrace 1.
  if (t.itrace >= kTraceSlots) throw RayStop{"itrace.eq.200"};
  t.trace[t.itrace - 1] = traceCode(s, f);
}

}  // namespace iceray
