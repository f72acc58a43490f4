// The main program of iceray: start-up constants, files, parameters, the console dialog, the title
// screen, one run of the ray loop or two (the analysis and its recording run), and the results.
#pragma once

#include "iceray/app/cli.h"
#include "iceray/app/program.h"

namespace iceray {

// Start-up constants (pi, raddeg, the solar-disk radius, ...), in the order the program sets them.
void setConstants(Program& p);

// The steps of readRunSpec on the program's run value, for tests: read the parameter file (and
// apply it to the state groups), check, derive (and the titles).
void readParameters(Program& p, const std::string& file = "iceray.par");
void checkParameters(Program& p);
void deriveParameters(Program& p);

// The sun and the view in the state groups: the sun elevation's sine and cosine, the view-angle
// sines and cosines, the refractive index (after the chart's set-up).
void prepareChart(Program& p);

// For tests: the values readRunSpec derives (deriveTracing), then prepareChart.
void prepareRun(Program& p);

// The whole program; ends with a stop (it never returns normally). The settings come from the
// command line; the defaults give the run of the parameter file alone.
[[noreturn]] void runIceray(Program& p, const Settings& settings = Settings{});

}  // namespace iceray
