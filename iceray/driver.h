// The main program of iceray: start-up constants, files, parameters, the console dialog, the title
// screen, one run of the ray loop or two (the analysis and its recording run), and the results.
#pragma once

#include "iceray/cli.h"
#include "iceray/program.h"

namespace iceray {

// Start-up constants (pi, raddeg, the solar-disk radius, ...), in the order the program sets them.
void setConstants(Program& p);

// The sun and the view of a run: sun direction, view-angle sines and cosines, refractive index and
// cumulative class weights (after the parameters are read).
void prepareRun(Program& p);

// The whole program; ends with a stop (it never returns normally). The settings come from the
// command line; the defaults give the run of the parameter file alone.
[[noreturn]] void runIceray(Program& p, const Settings& settings = Settings{});

}  // namespace iceray
