// iceray: halo simulation by Monte-Carlo ray tracing through hexagonal ice crystals.
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string_view>

#include "graphics/graphics.h"
#include "iceray/app/cli.h"
#include "iceray/app/driver.h"
#include "iceray/app/progress.h"
#include "iceray/server/serve.h"
#include "textio/textio.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "serve") return iceray::server::serveMain(argc - 1, argv + 1);
  // The command line is read before anything is opened: a refused one leaves no file behind.
  const iceray::CommandLine cl = iceray::parseCommandLine(argc, argv, std::cout, std::cerr);
  if (cl.exitStatus) return *cl.exitStatus;
  const iceray::Settings& settings = cl.settings;

  std::ios::sync_with_stdio(false);
  textio::TextIO io(std::cin, std::cout, std::cerr);
  textio::installArithmeticTraps();
  graphics::Graphics g(io, "iceray");
  auto program = std::make_unique<iceray::Program>(io, g);
  iceray::Progress progress(std::cerr, settings.showProgress(isatty(STDERR_FILENO) == 1), isatty(STDOUT_FILENO) == 1);
  program->progress = &progress;
  program->consoleIsTerminal = isatty(STDOUT_FILENO) == 1;
  const bool parMissing = !settings.sceneFile && !std::filesystem::exists(settings.parPath());
  return textio::runProgram(io, [&] {
    try {
      iceray::runIceray(*program, settings);
    } catch (const textio::ProgramExit&) {
      // The open report of a missing parameter file gets a hint on what to do.
      if (parMissing && (io.isOpen(iceray::kOutUnit) || settings.printScene) && !io.isOpen(iceray::kParUnit)) {
        progress.finish();
        std::cerr << iceray::missingParameterFileHint(settings) << "\r\n" << std::flush;
      }
      throw;
    }
  });
}
