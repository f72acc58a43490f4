// The run's counters, in one struct: what the summary line and the event histogram report, and the
// rays of the present pass (traced, abandoned) that the end-of-run notes and the give-up check read.
// Each worker counts its block in a RunCounters of its own; the blocks are merged in block order
// into the run's (integer sums, so the totals do not depend on the thread count).
#pragma once

#include <cstdint>

#include "iceray/state.h"

namespace iceray {

struct RunCounters {
  // Crystals met, summed over the finished rays: up to 199 a ray, so it needs more than 32 bits.
  std::int64_t nhitsum = 0;
  // Rays that left the layer below without meeting a crystal, and rays that left it above.
  std::int32_t ntrans = 0, nrefl = 0;
  // The event histogram: finished rays by their number of events (bin k - 1 for k events).
  std::int32_t nevent[kTraceSlots] = {};
  // The present pass's rays: traced so far, abandoned at the face-event limit, and abandoned after
  // refused entries. The summary above adds up over the passes; these start again with each pass.
  std::int32_t raysTraced = 0, abandonedAtLimit = 0, abandonedRefused = 0;

  void merge(const RunCounters& o) {
    nhitsum += o.nhitsum;
    ntrans += o.ntrans;
    nrefl += o.nrefl;
    for (int k = 0; k < kTraceSlots; ++k) nevent[k] += o.nevent[k];
    raysTraced += o.raysTraced;
    abandonedAtLimit += o.abandonedAtLimit;
    abandonedRefused += o.abandonedRefused;
  }
  // A new pass (the analysis' recording run) counts its rays afresh.
  void startPass() { raysTraced = abandonedAtLimit = abandonedRefused = 0; }
};

}  // namespace iceray
