// In-process fixture for iceray's modules: a scratch working directory, a text layer on string
// streams, the graphics library and a fresh Program with the start-up constants set.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "blackbox/run_program.h"
#include "iceray/par_file.h"
#include "graphics/graphics.h"
#include "iceray/app/driver.h"
#include "iceray/app/program.h"
#include "textio/textio.h"

namespace icetest {

class IcerayFixture {
 public:
  explicit IcerayFixture(const std::string& input = "")
      : in(input), io(in, out, err), g(io, "icetest"), p(std::make_unique<iceray::Program>(io, g)) {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    iceray::setConstants(*p);
  }
  ~IcerayFixture() { std::filesystem::current_path(old_); }

  blackbox::ScratchDir dir;
  std::istringstream in;
  std::ostringstream out, err;
  textio::TextIO io;
  graphics::Graphics g;
  std::unique_ptr<iceray::Program> p;

 private:
  std::filesystem::path old_;
};

}  // namespace icetest
