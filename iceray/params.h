// Reading iceray.par: two title lines, then groups of numbers separated by label lines, in a fixed
// order; and the checks that keep the simulation defined (weights and crystal ratios).
#pragma once

#include <string>

#include "iceray/program.h"

namespace iceray {

// Opens the parameter file (iceray.par unless --par named another) as unit 1 (it must exist),
// reads every parameter and closes it.
void readParameters(Program& p, const std::string& file = "iceray.par");

// Ends the run with a one-line message and exit status 1 when the class weights sum to zero or a
// class that can be drawn has a ratio that collapses its crystal.
void checkParameters(Program& p);

// Normalises the class weights and builds the run title (title1 trimmed, one blank, title2).
void deriveParameters(Program& p);

// Cumulative class weights for the class draw.
void buildCumulativeWeights(Program& p);

}  // namespace iceray
