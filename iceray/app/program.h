// Everything one run of iceray works on: the shared state groups, the driver's own variables, and
// the services (text layer, graphics, random numbers). Owned by main; the routines take it by
// reference.
#pragma once

#include <cstdint>
#include <string>

#include "graphics/graphics.h"
#include "iceray/engine/counters.h"
#include "iceray/films/chart/chart.h"
#include "iceray/engine/worker.h"
#include "iceray/runvalue/runvalue.h"
#include "iceray/state.h"
#include "iceray/runvalue/parfile.h"
#include "textio/textio.h"

namespace iceray {

class Progress;
namespace films {
class FilmSet;
}

// File unit of iceray.out (the parameter file's is in runvalue/parfile.h, the chart's in
// films/chart/chart.h).
inline constexpr int kOutUnit = 2;

struct Program {
  Program(textio::TextIO& io_, graphics::Graphics& g_) : io(io_), g(g_), chart{io, g, runSpec, s, d} {}
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  textio::TextIO& io;
  graphics::Graphics& g;
  // The run value: set up by the driver from the parameter file and the options, then read-only.
  RunSpec runSpec;
  // The chart's state groups (the view, the screen, the drawings, the analysis).
  IcerayState s;
  Driver d;
  // The chart film's view of the above (films/chart/chart.h): what the chart's routines get.
  Chart chart;
  // The sequential run's one worker, on the program's random stream (rayloop.h), and whether its
  // state has been taken from the program's yet.
  Worker worker;
  bool workerStarted = false;
  // The progress line of the run, when main set one up (iceray/progress.h).
  Progress* progress = nullptr;
  // The films of the run besides the chart (iceray/films/), as the driver chose them.
  films::FilmSet* films = nullptr;
  // Whether standard output is a terminal; when not, parameter-check messages also go to the
  // error output, so that a run behind >/dev/null does not fail silently.
  bool consoleIsTerminal = true;

  bool postscript() const { return s.viewst.postscript(); }
  bool recording() const { return s.viewst.recording(); }
  bool chartless() const { return chart.chartless(); }
};

}  // namespace iceray
