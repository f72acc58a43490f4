#include "iceray/run/blockworker.h"

#include <algorithm>
#include <iterator>

#include "iceray/engine/packetrun.h"
#include "iceray/run/stopflag.h"
#include "iceray/run/blocksink.h"
#include "iceray/engine/tracer.h"
#include "iceray/engine/blockstreams.h"

namespace iceray::run {

bool traceBlock(Worker& w, const IcerayState& start, const RunSpec& runSpec, std::int64_t b, std::int32_t nray,
                BlockBuffer& buf, const films::FilmSet* films, const std::atomic<bool>* cancel) {
  buf.clear();
  if (buf.refused.size() < static_cast<std::size_t>(kBlockRays)) buf.refused.resize(kBlockRays);
  buf.block = b;
  w.s = start;
  w.depth = 0.0f;
  w.eck0Length = 0.0f;
  w.counters = {};
  const BlockStream stream = blockStream(start.rayst.iseed, b);
  w.rng.setStream(stream.state, stream.increment);

  BlockSink sink(buf, films, BlockSink::chartPointsRead(runSpec, films));
  const std::int64_t first = b * kBlockRays + 1;
  const std::int64_t last = std::min<std::int64_t>(nray, first + kBlockRays - 1);
  try {
    // The packet walk: the block at once; its rays given up after refused entries into buf.refused.
    if (runSpec.packet != nullptr && !w.s.viewst.recording()) {
      RefusedRays refused{[](void* c, std::int64_t offset) {
                            auto& b = *static_cast<BlockBuffer*>(c);
                            const std::int32_t k = b.refusedCount.load(std::memory_order_relaxed);
                            b.refused[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(offset);
                            b.refusedCount.store(k + 1, std::memory_order_release);
                          },
                          &buf};
      tracePacketRays(w, runSpec, *runSpec.packet, sink, w.counters, first, last, refused);
    } else {
      for (std::int64_t r = first; r <= last; ++r) {
        if (stopSignal() != 0 || (cancel != nullptr && cancel->load(std::memory_order_relaxed))) return false;
        w.s.crystst.loop1 = static_cast<std::int32_t>(r);
        const std::int32_t refusedBefore = w.counters.abandonedRefused;
        traceRay(w, runSpec, sink);
        if (w.counters.abandonedRefused != refusedBefore) {
          const std::int32_t k = buf.refusedCount.load(std::memory_order_relaxed);
          buf.refused[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(r - first);
          buf.refusedCount.store(k + 1, std::memory_order_release);
        }
      }
    }
  } catch (...) {
    buf.fault = std::current_exception();
  }
  buf.tally = w.counters;
  buf.tally.raysTraced = static_cast<std::int32_t>(last - first + 1);
  return true;
}

}  // namespace iceray::run
