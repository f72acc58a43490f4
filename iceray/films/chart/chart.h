// The chart film: the sky chart on the screen or the PostScript page, the console lines of the
// rays, the analysis' recording pass (its magnified hits and the ray-trace file iceray.ray) and the
// ray-path drawings. The writer's thread owns it: the graphics, the console and the text layer's
// files belong to that thread. Chart is what the chart's routines work on: the text layer and the
// graphics, the run value, the chart's state groups (view, screen, drawings, analysis; the writer
// copies a recorded ray's values into them before it draws the ray) and the driver's records
// (titles, colours, marks). It is not the program: the workers, the other films and the console
// dialog of the driver are not in it.
#pragma once

#include "graphics/graphics.h"
#include "iceray/engine/counters.h"
#include "iceray/runvalue/runvalue.h"
#include "iceray/state.h"
#include "textio/textio.h"

namespace iceray {

inline constexpr int kPsUnit = 9;

// The driver's own variables: the titles as records, the chart's colours, the run counters and the
// chart's marks.
struct Driver {
  textio::Text<80> title1, title2;
  textio::Text<200> title;
  textio::Text<200> text;
  float rgbbg[3] = {0, 0, 0};
  std::int32_t ifgcolRead = 0;  // the foreground switch as read, for the PostScript prologue
  // The summary counters and the present pass's rays (engine/counters.h).
  RunCounters counters;
  // Points marked on the chart (every mark, the grid's too), and those the present pass's rays made.
  std::int64_t pointsMarked = 0, raysMarked = 0;
  // --quiet: no ray counts and no stop line on the console.
  bool quiet = false;
};

struct Chart {
  textio::TextIO& io;
  graphics::Graphics& g;
  const RunSpec& runSpec;
  IcerayState& s;
  Driver& d;

  bool postscript() const { return s.viewst.postscript(); }
  bool recording() const { return s.viewst.recording(); }
  // --chart none: the chart's dots go nowhere (no iceray.ps, no screen).
  bool chartless() const { return runSpec.chart.chartless; }
};

}  // namespace iceray
