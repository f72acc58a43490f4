// Everything one run of iceray works on: the shared state groups, the driver's own variables, and
// the services (text layer, graphics, random numbers). Owned by main; the routines take it by
// reference.
#pragma once

#include <cstdint>
#include <string>

#include "graphics/graphics.h"
#include "iceray/engine/counters.h"
#include "iceray/engine/worker.h"
#include "iceray/spec/runspec.h"
#include "iceray/state.h"
#include "iceray/spec/parfile.h"
#include "textio/textio.h"

namespace iceray {

class Progress;
namespace films {
class FilmSet;
}

// File units of iceray (the parameter file's, kParUnit, is in spec/parfile.h).
inline constexpr int kOutUnit = 2;
inline constexpr int kRayUnit = 8;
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
};

struct Program {
  Program(textio::TextIO& io_, graphics::Graphics& g_) : io(io_), g(g_) {}
  textio::TextIO& io;
  graphics::Graphics& g;
  // The run value: set up by the driver from the parameter file and the options, then read-only.
  RunSpec spec;
  // The chart's state groups (the view, the screen, the drawings, the analysis).
  IcerayState s;
  Driver d;
  // The sequential run's one worker, on the program's random stream (rayloop.h), and whether its
  // state has been taken from the program's yet.
  Worker worker;
  bool workerStarted = false;
  // The progress line of the run, when main set one up (iceray/progress.h).
  Progress* progress = nullptr;
  // The films of the run besides the chart (iceray/films/), as the driver chose them.
  films::FilmSet* films = nullptr;

  bool postscript() const { return s.viewst.postscript(); }
  bool recording() const { return s.viewst.recording(); }
};

}  // namespace iceray
