// Command-line conventions shared by iceray and fernplot: counts typed the way users type them
// (1e7, 10M, 2_000_000, 10k), bad options reported in one line with the usage hint and exit status 2,
// help and version on standard output with status 0, and where a program looks for its font file
// when it is given a parameter file elsewhere. Built on CLI11 (header-only, from Debian).
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

namespace cli {

// Exit status of a run refused for its command line.
inline constexpr int kUsageError = 2;

// The program's version, as --version prints it after the program's name.
inline constexpr std::string_view kVersion = "1.0";

// A count typed on the command line, or why it is not one.
struct Count {
  std::optional<std::int64_t> value;
  std::string error;  // set when value is empty: what is wrong, without the option's name
};

// Parses a non-negative whole number up to `max`: digits with optional single underscores between
// them (2_000_000), an optional fraction and decimal exponent (1e7, 2.5e6), and an optional
// suffix k, M or G (thousands, millions, billions; 10k, 1.5M). The value must come out whole.
Count parseCount(std::string_view text, std::int64_t max);

// Adds the option `names` (e.g. "-n,--rays") taking a count N up to the 32-bit range (parseCount)
// into `to`; a value that is not one is refused naming `shown` (e.g. "--rays").
CLI::Option* addCountOption(CLI::App& app, const std::string& names, const std::string& shown,
                            std::optional<std::int32_t>& to, const std::string& help);

// Runs the parser. Returns the exit status when the program should end at once (0 after --help or
// --version, which go to out; kUsageError after a bad command line, reported on err as one line
// naming the option and the fault, then the usage hint); nullopt when the run should go on.
std::optional<int> parse(CLI::App& app, int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// Where to look for the font file `name` for a run that reads `parFile`: beside the parameter file,
// then in the current directory, then where the program is installed (the share folder of the
// install prefix, then the examples of the source tree it was built from). No duplicates.
std::vector<std::string> fontSearchPath(const std::filesystem::path& parFile, const std::string& name);

}  // namespace cli
