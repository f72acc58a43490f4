#include "fernplot/fernplot.h"

#include <ostream>

#include "fernplot/parfile.h"
#include "graphics/random.h"

namespace fernplot {

textio::Text<200> pointCountText(std::int32_t npoint) {
  static const textio::Format format("(A9,I7)");
  textio::Text<200> text;
  textio::writeInternal(text, format, {"Punkte = ", npoint});
  return text;
}

void drawTitleScreen(graphics::Graphics& gr, const Figure& fig, std::int32_t iymax) {
  gr.loadfont(40);
  std::int32_t iy = iymax / 3;
  gr.centertext(iy, fig.caption);

  gr.loadfont(15);
  const textio::Text<100> credit(kCredit);
  gr.drawtext(30, iymax - 30, credit);

  gr.loadfont(18);
  iy = iymax / 3 + 80;
  gr.centertext(iy, pointCountText(fig.npoint));
}

void run(textio::TextIO& io, graphics::Graphics& gr, std::ostream& err, const Options& options) {
  static const textio::Format headlineOut("(///1X,A)");
  static const textio::Format menuOut("(/1X,A)");

  ParFile par(io);
  par.open(options.parFile.value_or(ParFile::kName));
  textio::Text<71> headline;
  par.readHeadline(headline);

  io.write(textio::kConsole, headlineOut, {headline});
  std::int32_t ifig = options.figure.value_or(0);
  if (!options.figure) {
    io.write(textio::kConsole, menuOut, {kMenu});
    io.readFree(textio::kConsole, {ifig});
  }

  std::int16_t iseed = 0;
  Figure fig;
  try {
    par.readSeed(iseed);
    par.skipFigures(ifig);
    par.readFigure(ifig, fig);
    if (options.points) fig.npoint = *options.points;
  } catch (const BadFigure& bad) {
    io.flush();
    err << bad.message << "\r\n";
    err.flush();
    throw textio::ProgramExit{1};
  }

  std::int32_t ixmax = 0, iymax = 0, ncols = 0, nrows = 0;
  gr.begingraphics(ixmax, iymax, ncols, nrows);
  const ScreenMapping screen(fig, ixmax, iymax);

  drawTitleScreen(gr, fig, iymax);
  gr.waitclear();

  graphics::Random random;
  plotFigure(fig, screen, iseed, random, gr);
  gr.endgraphics();
}

}  // namespace fernplot
