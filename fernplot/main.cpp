// fernplot: IFS fractals drawn by random iteration.
#include <iostream>

#include "fernplot/fernplot.h"
#include "graphics/graphics.h"
#include "textio/textio.h"

int main() {
  textio::TextIO io(std::cin, std::cout, std::cerr);
  textio::installArithmeticTraps();
  graphics::Graphics gr(io, "fernplot");
  return textio::runProgram(io, [&] { fernplot::run(io, gr, std::cerr); });
}
