#include "cli/conventions.h"

#include <unistd.h>

#include <cctype>
#include <limits>
#include <ostream>
#include <string>
#include <system_error>

namespace cli {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits with single underscores between them; false for anything else (also for "").
bool takeDigits(std::string_view& s, std::string& digits) {
  std::size_t i = 0;
  while (i < s.size() && (isDigit(s[i]) || s[i] == '_')) {
    if (s[i] == '_' && (i == 0 || !isDigit(s[i - 1]) || i + 1 >= s.size() || !isDigit(s[i + 1]))) return false;
    if (s[i] != '_') digits += s[i];
    ++i;
  }
  s.remove_prefix(i);
  return true;
}

// The folder the running binary lives in (empty when the system does not tell).
std::filesystem::path programDir() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path();
}

}  // namespace

Count parseCount(std::string_view text, std::int64_t max) {
  const std::string quoted = "\"" + std::string(text) + "\"";
  std::string_view s = text;
  if (!s.empty() && s.front() == '-' && s.size() > 1 && (isDigit(s[1]) || s[1] == '.'))
    return {std::nullopt, quoted + " is negative"};
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::string intDigits, fracDigits;
  bool ok = takeDigits(s, intDigits);
  if (ok && !s.empty() && s.front() == '.') {
    s.remove_prefix(1);
    ok = takeDigits(s, fracDigits);
  }
  ok = ok && !(intDigits.empty() && fracDigits.empty());
  int exponent = 0;
  if (ok && !s.empty() && (s.front() == 'e' || s.front() == 'E')) {
    s.remove_prefix(1);
    bool minus = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
      minus = s.front() == '-';
      s.remove_prefix(1);
    }
    std::string expDigits;
    ok = takeDigits(s, expDigits) && !expDigits.empty() && expDigits.size() <= 3;
    if (ok) exponent = std::stoi(expDigits) * (minus ? -1 : 1);
  }
  if (ok && s.size() == 1) {
    switch (s.front()) {
      case 'k': case 'K': exponent += 3; s.remove_prefix(1); break;
      case 'M': exponent += 6; s.remove_prefix(1); break;
      case 'G': exponent += 9; s.remove_prefix(1); break;
      default: break;
    }
  }
  if (!ok || !s.empty()) return {std::nullopt, quoted + " is not a whole number (for example 300000, 3e5, 300k, 300_000)"};

  // value = digits * 10^(exponent - fraction length), exactly.
  std::string digits = intDigits + fracDigits;
  int scale = exponent - static_cast<int>(fracDigits.size());
  while (scale < 0 && !digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++scale;
  }
  bool nonzero = digits.find_first_not_of('0') != std::string::npos;
  if (scale < 0 && nonzero) return {std::nullopt, quoted + " is not a whole number"};
  const std::string tooLarge = quoted + " is larger than " + std::to_string(max);
  std::int64_t v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    if (v > max) return {std::nullopt, tooLarge};
  }
  for (; nonzero && scale > 0; --scale) {
    v *= 10;
    if (v > max) return {std::nullopt, tooLarge};
  }
  return {v, {}};
}

CLI::Option* addCountOption(CLI::App& app, const std::string& names, const std::string& shown,
                            std::optional<std::int32_t>& to, const std::string& help) {
  return app
      .add_option_function<std::string>(
          names,
          [&to, shown](const std::string& v) {
            const auto c = parseCount(v, std::numeric_limits<std::int32_t>::max());
            if (!c.value) throw CLI::ValidationError(shown, c.error);
            to = static_cast<std::int32_t>(*c.value);
          },
          help)
      ->type_name("N");
}

std::optional<int> parse(CLI::App& app, int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    out << app.help("", CLI::AppFormatMode::All);
    return 0;
  } catch (const CLI::CallForVersion& e) {
    out << e.what() << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    std::string what = e.what();
    // CLI11's "--image: At Most 1 required but received 2" for an option given twice.
    if (const auto at = what.find(": At Most 1 required but received "); at != std::string::npos)
      what = what.substr(0, at) + ": given more than once (it takes one value)";
    err << app.get_name() << ": " << what << "\n"
        << "Try '" << app.get_name() << " --help' for the options.\n";
    return kUsageError;
  }
  return std::nullopt;
}

std::vector<std::string> fontSearchPath(const std::filesystem::path& parFile, const std::string& name) {
  std::vector<std::filesystem::path> dirs = {parFile.parent_path(), std::filesystem::path()};
  const auto bin = programDir();
  if (!bin.empty()) dirs.push_back(bin.parent_path() / "share" / "icehalo");
#ifdef ICEHALO_EXAMPLES_DIR
  dirs.emplace_back(ICEHALO_EXAMPLES_DIR);
#endif
  std::vector<std::string> files;
  for (const auto& d : dirs) {
    const std::string f = (d / name).string();
    bool seen = false;
    for (const auto& g : files) seen = seen || g == f;
    if (!seen) files.push_back(f);
  }
  return files;
}

}  // namespace cli
