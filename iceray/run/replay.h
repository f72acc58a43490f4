// The writer's side of a run: hands one block's buffer on to the program's outputs (the chart, the
// console, the drawings), as the rays sent them one after another. Chart points go through the same
// routines (markChartPoint, the analysis hit, raydraw) on the program's state, into which the
// recorded values are copied first. Blocks must be replayed in block order; their films and counters
// are the pipeline's to merge.
#pragma once

#include <cstdint>

#include "iceray/program.h"
#include "iceray/programsink.h"
#include "iceray/run/blockbuffer.h"

namespace iceray::run {

class BlockReplay {
 public:
  explicit BlockReplay(Program& p) : p_(p), sink_(p) {}

  // Replays the block; false when the run ends in it (the last ray-path drawing is done). A stop or
  // fault the block raised is raised here, after the outputs before it. Once the chart has the
  // block, its image hits are marked handed on (buf.handedOn), for the workers to add.
  bool replay(BlockBuffer& buf);

 private:
  // Ray number of the last ray whose drawing events were seen, and whether it is drawn.
  bool startDrawnRay(std::int32_t loop1);

  Program& p_;
  ProgramSink sink_;
  std::int32_t drawLoop1_ = 0;
  bool drawn_ = false;
};

}  // namespace iceray::run
