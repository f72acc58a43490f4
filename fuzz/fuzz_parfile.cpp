// Fuzz target: iceray.par content through the parameter reader and its checks. Every input must
// end in a normal return or a reported stop/error, never a crash or a hang.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "graphics/graphics.h"
#include "iceray/driver.h"
#include "iceray/params.h"
#include "textio/textio.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "fuzz-par-XXXXXX").string();
    std::filesystem::path d(mkdtemp(tmpl.data()));
    std::filesystem::current_path(d);
    return d;
  }();
  std::ofstream(dir / "iceray.par", std::ios::binary).write(reinterpret_cast<const char*>(data),
                                                           static_cast<std::streamsize>(size));
  std::istringstream in;
  std::ostringstream out, err;
  textio::TextIO io(in, out, err);
  graphics::Graphics g(io, "fuzz");
  auto p = std::make_unique<iceray::Program>(io, g);
  textio::runProgram(io, [&] {
    iceray::setConstants(*p);
    iceray::readParameters(*p);
    iceray::checkParameters(*p);
    iceray::deriveParameters(*p);
  });
  return 0;
}
