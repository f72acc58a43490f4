// Reading the parameter file (iceray.par): two title lines, then groups of numbers separated by
// label lines, in a fixed order, into a RunSpec; the checks that keep the simulation defined and
// its run bounded (weights, crystal ratios and tilts, tau, solar elevation, ray count, viewing
// area); and the values derived from it (normalised weights, cumulative weights, the sun).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "iceray/runvalue/runvalue.h"
#include "textio/textio.h"

namespace iceray {

// File unit of the parameter file.
inline constexpr int kParUnit = 1;

// The two title records as the text layer reads them.
struct ParTitles {
  textio::Text<80> title1, title2;
};

// Opens the parameter file (iceray.par unless --par named another) as unit 1 (it must exist),
// reads every parameter into runSpec and the titles, and closes it.
void readParameters(textio::TextIO& io, RunSpec& runSpec, ParTitles& titles, const std::string& file = "iceray.par");

// Ends the run with a one-line message naming the parameter file (as --par named it) and the
// line, and exit status 1, when a value is outside the range the run needs: a negative weight or a
// weight sum of zero or beyond 1e38; for a class that can be drawn a ratio that collapses its
// crystal or makes it one that rays almost never enter, or a tilt beyond ten turns; tau below
// -199; a solar elevation outside -90 ... 90; a negative ray count; a viewing area with no room for
// a point or a scale out of range.
// alsoOnErrorOutput: the message goes to the error output too (the console is no terminal, so that
// a run behind >/dev/null does not fail silently).
void checkParameters(textio::TextIO& io, const RunSpec& runSpec, bool alsoOnErrorOutput = false);

// Normalises the class weights, and in PostScript mode turns the ray-path drawings off.
void deriveParameters(RunSpec& runSpec);

// The run title: title1 trimmed, one blank, title2.
std::string runTitle(const ParTitles& titles);

// The values derived for the tracer: the sun's direction and disk table (after sunel is known),
// the cumulative class weights.
void deriveTracing(RunSpec& runSpec);

// Cumulative class weights for the class draw.
void buildCumulativeWeights(CrystalClasses& c);

// The run value of a parameter file: the start-up constants, every parameter read (titles into
// `titles`), the ray count replaced by `rays` when given (--rays), checked and derived. The models,
// the outputs and the thread count of the command line are the driver's to add.
RunSpec readRunSpec(textio::TextIO& io, const std::string& file, std::optional<std::int32_t> rays, ParTitles& titles,
                    bool alsoOnErrorOutput = false);

}  // namespace iceray
