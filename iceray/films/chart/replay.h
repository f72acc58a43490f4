// The chart film's merge, on the writer's thread: hands one block on to the chart (the screen or
// the page, the console, the analysis hits, the drawings), as the rays sent it one after another.
// Chart points go through the same routines (markChartPoint, the analysis hit, raydraw) on the
// chart's state, into which the recorded values are copied first. Blocks come in block order.
#pragma once

#include <cstdint>

#include "iceray/films/chart/chart.h"
#include "iceray/films/chart/chartblock.h"
#include "iceray/films/chart/chartsink.h"

namespace iceray {

class ChartReplay {
 public:
  explicit ChartReplay(Chart& p) : p_(p), sink_(p) {}

  // Replays the block; false when the run ends in it (the last ray-path drawing is done).
  bool replay(ChartBlock& buf);

 private:
  // Ray number of the last ray whose drawing events were seen, and whether it is drawn.
  bool startDrawnRay(std::int32_t loop1);

  Chart& p_;
  ChartSink sink_;
  std::int32_t drawLoop1_ = 0;
  bool drawn_ = false;
};

}  // namespace iceray
