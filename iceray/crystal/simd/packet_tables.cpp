/*
 * Builds the packet walk's lookup tables on first request, partly copied from the scalar kernels'
 * tables and partly computed here, then returns the same storage to each caller.
 */
#include "iceray/crystal/simd/packet_tables.h"

#include "iceray/crystal/uniformtables.h"
#include "platform/elementary.h"

namespace iceray::simd {

namespace {
PacketTables gTables;  // static storage, no heap
}

const PacketTables& packetTables() {
  // A function-local static is initialised once and concurrent first callers wait for it, so none
  // sees half-filled tables.
  static const bool filled = [] {
    const kernel::TurnTable& turn = kernel::turnTable();
    const kernel::SpreadTable& spread = kernel::spreadTable();
    const float twopi = 2.0f * turn.pi;
    const float smallest = 1.0E-13f;  // the generator's number for k = 0
    gTables.turnCos[0] = platform::fcos(twopi * smallest);
    gTables.turnSin[0] = platform::fsin(twopi * smallest);
    // About 7.74, as ln(1e-13) is near -29.93.
    gTables.gaussRadius[0] = platform::fsqrt(-2.0f * platform::flog(smallest));
    for (int k = 1; k < kernel::kUniformSteps; ++k) {
      gTables.turnCos[k] = turn.cs[k].c;
      gTables.turnSin[k] = turn.cs[k].s;
      gTables.gaussRadius[k] = spread.gaussRadius[k];
    }
    // Set by hand because ln 0 is minus infinity.
    gTables.logTail[0] = 0.0f;
    for (int m = 1; m <= 16384; ++m) gTables.logTail[m] = platform::flog(static_cast<float>(m) / 16384.0f);
    return true;
  }();
  (void)filled;
  return gTables;
}

// Falls to 0 at u = 1; u = 0.5 gives about 0.69.
float FreePathDepth(float u) { return -platform::flog(u); }

}  // namespace iceray::simd
