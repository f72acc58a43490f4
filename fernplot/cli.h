// The command line of fernplot: --par FILE, --figure K (no menu question), --points N, --help and
// --version, parsed by one parser into the Options that run() takes. No options: the dialog of the
// program as it always was.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace fernplot {

struct Options {
  std::optional<std::string> parFile;  // unset: fernplot.par in the current directory
  std::optional<std::int32_t> figure;  // 1..6: drawn without asking
  std::optional<std::int32_t> points;  // replaces the figure's number of points
};

struct CommandLine {
  Options options;
  // Set when the program should end at once with this status (0 after --help or --version,
  // 2 after a bad command line).
  std::optional<int> exitStatus;
};

CommandLine parseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// Where loadfont looks for helvb.fon in a run with --par.
std::vector<std::string> fontFiles(const Options& options);

}  // namespace fernplot
