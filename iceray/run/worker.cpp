#include "iceray/run/worker.h"

#include <algorithm>
#include <iterator>

#include "iceray/run/blocksink.h"
#include "iceray/run/blockstreams.h"

namespace iceray::run {

void traceBlock(WorkerState& w, const IcerayState& start, const Driver& d, std::int64_t b, std::int32_t nray,
                BlockBuffer& buf, const ImageSink* image) {
  buf.clear();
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
    for (std::int64_t r = first; r <= last; ++r) {
      w.s.crystst.loop1 = static_cast<std::int32_t>(r);
      traceRay(t, sink);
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
}

}  // namespace iceray::run
