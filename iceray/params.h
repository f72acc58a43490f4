// Reading iceray.par: two title lines, then groups of numbers separated by label lines, in a fixed
// order; and the checks that keep the simulation defined and its run bounded (weights, crystal
// ratios and tilts, tau, solar elevation, ray count, viewing area).
#pragma once

#include <string>

#include "iceray/program.h"

namespace iceray {

// Opens the parameter file (iceray.par unless --par named another) as unit 1 (it must exist),
// reads every parameter and closes it.
void readParameters(Program& p, const std::string& file = "iceray.par");

// Ends the run with a one-line message naming the parameter file (as --par named it) and the
// line, and exit status 1, when a value is outside the range the run needs: a negative weight or a
// weight sum of zero or beyond 1e38; for a class that can be drawn a ratio that collapses its
// crystal or makes it one that rays almost never enter, or a tilt beyond ten turns; tau below
// -199; a solar elevation outside -90 ... 90; a negative ray count; a viewing area with no room for
// a point or a scale out of range.
void checkParameters(Program& p);

// Normalises the class weights and builds the run title (title1 trimmed, one blank, title2).
void deriveParameters(Program& p);

// Cumulative class weights for the class draw.
void buildCumulativeWeights(Program& p);

}  // namespace iceray
