// fernplot: IFS fractals drawn by random iteration.
#include <iostream>

#include "fernplot/cli.h"
#include "fernplot/fernplot.h"
#include "graphics/graphics.h"
#include "textio/textio.h"

int main(int argc, char** argv) {
  // The command line is read before anything is opened.
  const fernplot::CommandLine cl = fernplot::parseCommandLine(argc, argv, std::cout, std::cerr);
  if (cl.exitStatus) return *cl.exitStatus;

  textio::TextIO io(std::cin, std::cout, std::cerr);
  textio::installArithmeticTraps();
  graphics::Graphics gr(io, "fernplot");
  if (cl.options.parFile) gr.setFontFiles(fernplot::fontFiles(cl.options));
  return textio::runProgram(io, [&] { fernplot::run(io, gr, std::cerr, cl.options); });
}
