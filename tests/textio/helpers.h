// Small helpers of the text-layer tests: records of a formatted or free-form write collected in
// memory, and a scratch directory.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "textio/format_nodes.h"
#include "textio/textio.h"
#include "textio/writer.h"

namespace textio::test {

inline std::vector<std::string> records(const Format& f, std::initializer_list<OutItem> items) {
  std::vector<char> storage;
  detail::RecordBuilder rec(storage);
  std::vector<std::string> out;
  detail::writeFormatted(detail::formatData(f), std::span<const OutItem>(items.begin(), items.size()), rec,
                         [&](std::string_view r, bool) { out.emplace_back(r); });
  return out;
}

inline std::vector<std::string> freeRecords(std::initializer_list<OutItem> items) {
  std::vector<char> storage;
  detail::RecordBuilder rec(storage);
  std::vector<std::string> out;
  detail::writeFree(std::span<const OutItem>(items.begin(), items.size()), rec,
                    [&](std::string_view r, bool) { out.emplace_back(r); });
  return out;
}

// The one record written with a format holding a single field.
inline std::string field(const char* format, OutItem item) {
  const auto r = records(Format(format), {item});
  return r.empty() ? std::string("<none>") : r.front();
}

class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/textio-test-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void spit(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary);
  f << content;
}

// A text layer over string streams, with a scratch directory for its files.
struct Files {
  ScratchDir dir;
  std::istringstream in;
  std::ostringstream out, err;
  TextIO io{in, out, err};

  int run(const std::function<void()>& body) { return runProgram(io, body); }
};

}  // namespace textio::test
