#include "iceray/run/worker.h"

#include <algorithm>
#include <iterator>

#include "iceray/interrupt.h"
#include "iceray/packetrun.h"
#include "iceray/run/blocksink.h"
#include "iceray/run/blockstreams.h"

namespace iceray::run {

bool traceBlock(WorkerState& w, const IcerayState& start, const Driver& d, std::int64_t b, std::int32_t nray,
                BlockBuffer& buf, const ImageSink* image, const std::atomic<bool>* cancel) {
  buf.clear();
  if (buf.refused.size() < static_cast<std::size_t>(kBlockRays)) buf.refused.resize(kBlockRays);
  buf.block = b;
  w.s = start;
  std::fill(std::begin(w.s.tracest.nevent), std::end(w.s.tracest.nevent), 0);
  w.depth = 0.0f;
  w.eck0Length = 0.0f;
  w.nhitsum = 0;
  w.ntrans = w.nrefl = w.abandonedAtLimit = w.abandonedRefused = 0;
  const BlockStream stream = blockStream(start.rayst.iseed, b);
  w.rng.setStream(stream.state, stream.increment);

  Tracer t = w.tracer(d);
  BlockSink sink(buf, image);
  const std::int64_t first = b * kBlockRays + 1;
  const std::int64_t last = std::min<std::int64_t>(nray, first + kBlockRays - 1);
  try {
    // The packet walk: the block at once; its rays given up after refused entries into buf.refused.
    if (d.packet != nullptr && !w.s.viewst.recording()) {
      RefusedRays refused{[](void* c, std::int64_t offset) {
                            auto& b = *static_cast<BlockBuffer*>(c);
                            const std::int32_t k = b.refusedCount.load(std::memory_order_relaxed);
                            b.refused[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(offset);
                            b.refusedCount.store(k + 1, std::memory_order_release);
                          },
                          &buf};
      tracePacketRays(t, sink, *d.packet, first, last, refused);
    } else {
      for (std::int64_t r = first; r <= last; ++r) {
        if (stopSignal() != 0 || (cancel != nullptr && cancel->load(std::memory_order_relaxed))) return false;
        w.s.crystst.loop1 = static_cast<std::int32_t>(r);
        const std::int32_t refusedBefore = w.abandonedRefused;
        traceRay(t, sink);
        if (w.abandonedRefused != refusedBefore) {
          const std::int32_t k = buf.refusedCount.load(std::memory_order_relaxed);
          buf.refused[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(r - first);
          buf.refusedCount.store(k + 1, std::memory_order_release);
        }
      }
    }
  } catch (...) {
    buf.fault = std::current_exception();
  }
  buf.tally.nhitsum = w.nhitsum;
  buf.tally.ntrans = w.ntrans;
  buf.tally.nrefl = w.nrefl;
  buf.tally.abandonedAtLimit = w.abandonedAtLimit;
  buf.tally.abandonedRefused = w.abandonedRefused;
  buf.tally.rays = static_cast<std::int32_t>(last - first + 1);
  std::copy(std::begin(w.s.tracest.nevent), std::end(w.s.tracest.nevent), buf.tally.nevent);
  return true;
}

}  // namespace iceray::run
