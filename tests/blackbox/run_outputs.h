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

// The run's status and console streams ("status", "stdout", "stderr") and every file it wrote,
// in a fresh directory holding the given files (by name), which are left out.
inline std::map<std::string, std::string> runOutputsWith(const std::map<std::string, std::string>& files,
                                                         const std::string& input,
                                                         const std::vector<std::string>& args) {
  ScratchDir dir;
  for (const auto& [name, text] : files) dir.write(name, text);
  const RunResult r = run(ICEHALO_ICERAY_BIN, dir, input, args);
  std::map<std::string, std::string> out{{"status", std::to_string(r.status)}, {"stdout", r.out}, {"stderr", r.err}};
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (files.count(name) == 0) out[name] = dir.read(name);
  }
  return out;
}

// The same for a run of the parameter file par (as iceray.par).
inline std::map<std::string, std::string> runOutputs(const icetest::ParFile& par, const std::string& input,
                                                     const std::vector<std::string>& args) {
  return runOutputsWith({{"iceray.par", par.text()}}, input, args);
}

}  // namespace blackbox
