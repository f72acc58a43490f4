// iceray: halo simulation by Monte-Carlo ray tracing through hexagonal ice crystals.
#include <iostream>
#include <memory>

#include "graphics/graphics.h"
#include "iceray/driver.h"
#include "textio/textio.h"

int main() {
  std::ios::sync_with_stdio(false);
  textio::TextIO io(std::cin, std::cout, std::cerr);
  textio::installArithmeticTraps();
  graphics::Graphics g(io, "iceray");
  auto program = std::make_unique<iceray::Program>(io, g);
  return textio::runProgram(io, [&] { iceray::runIceray(*program); });
}
