// Everything one iceray run leaves behind, by name, for tests that compare whole runs (the same
// outputs for every thread count, an option that must change nothing else).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "blackbox/run_program.h"
#include "iceray/par_file.h"

namespace blackbox {

// The run's status and console streams ("status", "stdout", "stderr") and every file it wrote.
inline std::map<std::string, std::string> runOutputs(const icetest::ParFile& par, const std::string& input,
                                                     const std::vector<std::string>& args) {
  ScratchDir dir;
  dir.write("iceray.par", par.text());
  const RunResult r = run(ICEHALO_ICERAY_BIN, dir, input, args);
  std::map<std::string, std::string> out{{"status", std::to_string(r.status)}, {"stdout", r.out}, {"stderr", r.err}};
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (name != "iceray.par") out[name] = dir.read(name);
  }
  return out;
}

}  // namespace blackbox
