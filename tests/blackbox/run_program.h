// Runs a program binary the way a user would: in a fresh scratch directory of its own, with the
// console answers scripted on standard input, and returns what it wrote and its exit status.
// Header-only, for the black-box tests of both programs.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace blackbox {

// A directory under the system's temporary directory, removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "icehalo-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  // Writes the file byte for byte (no line-end translation).
  void write(const std::string& name, const std::string& content) const {
    std::ofstream f(path_ / name, std::ios::binary | std::ios::trunc);
    f << content;
    if (!f) throw std::runtime_error("cannot write " + name);
  }
  void copyIn(const std::filesystem::path& source, const std::string& name) const {
    std::filesystem::copy_file(source, path_ / name, std::filesystem::copy_options::overwrite_existing);
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }
  std::string read(const std::string& name) const { return readFile(path_ / name); }

  static std::string readFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path path_;
};

struct RunResult {
  int status = -1;  // exit status; -1 when the program did not exit normally (a signal)
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error
};

// Runs binary with the scratch directory as its current directory and input as its whole standard
// input, headless (no desktop display, so no live window opens). Standard output and error are
// collected in files beside the program's own files (.stdin, .stdout, .stderr), which the programs
// never touch.
inline RunResult runProgram(const std::string& binary, const ScratchDir& dir, const std::string& input) {
  dir.write(".stdin", input);
  auto quote = [](const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  };
  const std::string command = "cd " + quote(dir.path().string()) + " && env -u DISPLAY -u WAYLAND_DISPLAY " + quote(binary) +
                              " <.stdin >.stdout 2>.stderr";
  const int raw = std::system(command.c_str());
  RunResult result;
  result.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
  result.out = dir.read(".stdout");
  result.err = dir.read(".stderr");
  return result;
}

}  // namespace blackbox
