// The fractal program's run: headline and figure menu on the console, the chosen figure read from
// fernplot.par, the title screen, the random iteration plotted point by point, end of graphics.
// main() only builds the text layer and the graphics and hands them to run().
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string_view>

#include "fernplot/cli.h"
#include "fernplot/ifs.h"
#include "graphics/graphics.h"
#include "textio/textio.h"

namespace fernplot {

inline constexpr std::string_view kMenu = "Koch(1) Farn(2) Birke(3) Eiche(4) Kiefer(5) Test(6)?";
// The credit line at the foot of the title screen.
inline constexpr std::string_view kCredit = "IFS fractals by random iteration";

// "Punkte = " and npoint right-justified in 7 columns, blanks up to 200 characters.
textio::Text<200> pointCountText(std::int32_t npoint);

// Caption, credit line and point count, each in its own font size.
void drawTitleScreen(graphics::Graphics& gr, const Figure& fig, std::int32_t iymax);

// The whole run. A figure the program cannot draw is reported on err as one line, and the run ends
// with status 1 (textio::ProgramExit). The options come from the command line; with --figure the
// menu is neither shown nor answered.
void run(textio::TextIO& io, graphics::Graphics& gr, std::ostream& err, const Options& options = Options{});

}  // namespace fernplot
