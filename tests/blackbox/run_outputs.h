// Everything one iceray run leaves behind, by name, for tests that compare whole runs (the same
// outputs for every thread count, an option that must change nothing else).
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "blackbox/run_program.h"
#include "iceray/par_file.h"

namespace blackbox {

// Standard error without the note of a --threads above twice the cores: it names the machine's
// cores, not the run, so the same run on a smaller machine would differ by it.
inline std::string withoutThreadCap(const std::string& err) {
  std::string kept;
  std::size_t at = 0;
  while (at < err.size()) {
    const std::size_t end = std::min(err.find('\n', at), err.size() - 1) + 1;
    const std::string line = err.substr(at, end - at);
    if (!(line.rfind("iceray: --threads ", 0) == 0 && line.find(" cores this process may use") != std::string::npos))
      kept += line;
    at = end;
  }
  return kept;
}

// The run's status and console streams ("status", "stdout", "stderr", the latter without the
// thread-cap note) and every file it wrote, in a fresh directory holding the given files (by
// name), which are left out.
inline std::map<std::string, std::string> runOutputsWith(const std::map<std::string, std::string>& files,
                                                         const std::string& input,
                                                         const std::vector<std::string>& args) {
  ScratchDir dir;
  for (const auto& [name, text] : files) dir.write(name, text);
  const RunResult r = run(ICEHALO_ICERAY_BIN, dir, input, args);
  std::map<std::string, std::string> out{{"status", std::to_string(r.status)}, {"stdout", r.out},
                                         {"stderr", withoutThreadCap(r.err)}};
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
