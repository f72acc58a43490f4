// The parallel run: rays cut into fixed blocks (engine/blockstreams.h), traced by N worker threads, each
// block into its own buffer, and handed on by one writer, the calling thread, in block order, so
// that the outputs are the same for every N. The blocks of the films that merge shared (the sky and
// Stokes images) are added by the workers once a block is handed on (sharedfilms.h), so that the
// writer does not limit runs on many cores.
//
// The pipeline is std::jthread with a bounded reorder window rather than a task library: the writer
// has to be the program's own thread (the graphics, the console and the text layer's stops and
// faults belong to it, and it polls the stop flag), and the window is a ring of buffers that are
// reused, so memory stays a few blocks per worker whatever the ray count. The pipeline knows the
// run value, the worker and the film interface; what the writer does with a block is the
// program's (BlockWriter).
#pragma once

#include <cstdint>

#include "iceray/films/filmset.h"
#include "iceray/run/blockbuffer.h"
#include "iceray/runvalue/runvalue.h"

namespace iceray::run {

// Reorder window: buffers per worker. A worker may run this many blocks ahead of the writer. The
// window covers a worker that the system holds off its core for a while: with 4, a 15-thread run
// of the packet walk (a block in about a millisecond) on a loaded machine stood idle for most of
// its time waiting for one late block.
inline constexpr std::int32_t kBlocksPerWorker = 16;

// The program's side of a run: what becomes of each block, in block order, on the calling thread.
class BlockWriter {
 public:
  // Block buf.block is next (its buffer may still be traced).
  virtual void startBlock(const BlockBuffer& buf) = 0;
  // While the writer waits for the block, every 20 ms, and once when it is finished: the rays its
  // worker has published (buf.refused) may end the run early (the give-up check).
  virtual void poll(const BlockBuffer& buf) = 0;
  // The finished block to the chart and the counters; false when the run ends in it (the last
  // ray-path drawing is done). The films that merge in block order get it next.
  virtual bool handOn(BlockBuffer& buf) = 0;
  // After the films: the block is the run's now (progress).
  virtual void handedOn(const BlockBuffer& buf) = 0;

 protected:
  ~BlockWriter() = default;
};

// Rays loop1 = 1..runSpec.nray on runSpec.threads workers (at least one), each block starting from the
// state groups `start`, the finished rays into `films` (or none), the blocks handed to the writer
// in order. Returns false when the writer ended the run. A stop signal (stopSignal()) ends it after
// the blocks that are finished, in order, as at a normal end.
bool runBlocks(const RunSpec& runSpec, const IcerayState& start, films::FilmSet* films, BlockWriter& writer);

// Cores this process may run on (its affinity mask), at least 1: the thread count for "auto".
std::int32_t usableCores();

}  // namespace iceray::run
