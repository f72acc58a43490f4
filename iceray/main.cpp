// iceray: halo simulation by Monte-Carlo ray tracing through hexagonal ice crystals.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string_view>

#include "graphics/graphics.h"
#include "iceray/driver.h"
#include "textio/textio.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // TEMP: --threads N only, until the command line is merged.
  std::int32_t threads = 0;
  if (argc == 3 && std::string_view(argv[1]) == "--threads") {
    char* end = nullptr;
    const long n = std::strtol(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || n < 1 || n > 1024) {
      std::cerr << "iceray: --threads needs a count from 1 to 1024\n";
      return 2;
    }
    threads = static_cast<std::int32_t>(n);
  } else if (argc != 1) {
    std::cerr << "usage: iceray [--threads N]\n";
    return 2;
  }
  textio::TextIO io(std::cin, std::cout, std::cerr);
  textio::installArithmeticTraps();
  graphics::Graphics g(io, "iceray");
  auto program = std::make_unique<iceray::Program>(io, g);
  program->threads = threads;
  return textio::runProgram(io, [&] { iceray::runIceray(*program); });
}
