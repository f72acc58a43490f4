// Faults that must end in a report, never silently or without bound: the detail line after a read
// error (line, field, value), records longer than the bound, the end of console input met once,
// standard output that takes no more, a failed open's real cause, exceptions the body lets out.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "helpers.h"

namespace textio::test {
namespace {

struct Console {
  std::istringstream in;
  std::ostringstream out, err;
  TextIO io{in, out, err};
  explicit Console(std::string input = "") : in(std::move(input)) {}
};

std::string report(const std::string& code, const std::string& file, const std::string& message) {
  return "\r\nrun-time error F" + code + ": READ(" + file + ")\r\n- " + message + "\r\n";
}

TEST(ReadErrorDetail, NamesTheLineTheFieldAndTheValue) {
  struct Case {
    const char* file;   // the parameter file
    int reads;          // free-form reads of two integers before the named read
    const char* field;  // name of the failing read
    bool real;          // the named read takes a real
    std::string expected;
  };
  const Case cases[] = {
      {"1 2\n3OOOOO\n", 1, "number of rays", false,
       report("6502", "P", "invalid integer") + "P line 2 (number of rays): \"3OOOOO\" is not an integer\r\n"},
      {"1 2\n\n\n x1.5\n", 1, "tau", true, report("6503", "P", "invalid real") + "P line 4 (tau): \"x1.5\" is not a number\r\n"},
      {"99999999999\n", 0, "count", false,
       report("6504", "P", "integer out of range") + "P line 1 (count): \"99999999999\" is outside the range of an integer\r\n"},
      {"1e99\n", 0, "weight", true,
       report("6505", "P", "real out of range") + "P line 1 (weight): \"1e99\" is outside the range of a real\r\n"},
      {"0*5\n", 0, "weights", true,
       report("6506", "P", "repeat count below 1") + "P line 1 (weights): \"0*\" has a repeat count below 1\r\n"},
      {"1 2\n3 4\n", 2, "projection", false,
       report("6501", "P", "end of file encountered") + "P line 3 (projection): the file has only 2 lines\r\n"},
      {"1 2\n", 1, "flags", false, report("6501", "P", "end of file encountered") + "P line 2 (flags): the file has only 1 line\r\n"},
      {"", 0, "first title", false, report("6501", "P", "end of file encountered") + "P line 1 (first title): the file is empty\r\n"},
      {"1\t\x01\x7f" "abcdefghijklmnopqrstuvwxyzabcdefghijkl...qrstuvwxyz\n", 0, "x", false,
       report("6502", "P", "invalid integer") + "P line 1 (x): \"??abcdefghijklmnopqrstuvwxyzabcdefghijkl...\" is not an integer\r\n"},
  };
  for (const Case& c : cases) {
    Files f;
    const std::string path = f.dir.file("P");
    spit(path, c.file);
    const int dirfd = ::open(f.dir.file("").c_str(), O_RDONLY | O_DIRECTORY);
    f.io.setDirectory(dirfd);
    std::int32_t a = 0, b = 0;
    float r = 0;
    EXPECT_EQ(f.run([&] {
      f.io.open(1, "P", OpenMode::Existing);
      for (int i = 0; i < c.reads; ++i) f.io.readFree(1, {a, b});
      if (c.real) {
        f.io.readFree(1, {r}, c.field);
      } else {
        f.io.readFree(1, {a, b}, c.field);
      }
    }),
              1)
        << c.file;
    ::close(dirfd);
    EXPECT_EQ(f.err.str(), c.expected) << c.file;
  }
}

TEST(ReadErrorDetail, ListDirectedRulesStay) {
  Files f;
  const std::string path = f.dir.file("P");
  spit(path, "20,5\n1\n2 3\n");
  std::int32_t n = 0, a = 0, b = 0;
  f.io.open(1, path, OpenMode::Existing);
  f.io.readFree(1, {n}, "number of rays");
  f.io.readFree(1, {a, b}, "pair");  // a short line takes its second value from the next one
  EXPECT_EQ(n, 20);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(f.io.recordsRead(1), 3);
}

TEST(ReadErrorDetail, FormattedReadsNameTheirFieldToo) {
  Files f;
  const std::string path = f.dir.file("P");
  spit(path, "label\ntitle\n");
  Text<8> t;
  EXPECT_EQ(f.run([&] {
    f.io.open(1, path, OpenMode::Existing);
    f.io.read(1, Format("(/,A)"), {t}, "first title");
    f.io.read(1, Format("(A,/,/)"), {t}, "second title");
  }),
            1);
  EXPECT_EQ(f.err.str(), report("6501", path, "end of file encountered") + path +
                             " line 3 (second title): the file has only 2 lines\r\n");
}

TEST(RecordBound, ALineUpToTheBoundIsReadALongerOneIsARefusedRead) {
  for (const bool crlf : {false, true}) {
    Files f;
    const std::string path = f.dir.file("P");
    const std::string end = crlf ? "\r\n" : "\n";
    spit(path, "1" + std::string(kMaxRecordLength - 1, ' ') + end + std::string(kMaxRecordLength + 1, ' ') + end + "2\n");
    std::int32_t a = 0, b = 0;
    EXPECT_EQ(f.run([&] {
      f.io.open(1, path, OpenMode::Existing);
      f.io.readFree(1, {a});
      f.io.readFree(1, {b}, "second");
    }),
              1);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(f.err.str(), "\r\nrun-time error F6418: READ(" + path + ")\r\n- cannot read file\r\n" + path +
                               " line 2 (second): the line is longer than 4194304 characters\r\n");
  }
}

TEST(RecordBound, InputWithoutLineEndsEndsInAReadReport) {
  Files f;
  if (!std::filesystem::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
  Text<80> t;
  EXPECT_EQ(f.run([&] {
    f.io.open(1, "/dev/zero", OpenMode::Existing);
    f.io.read(1, Format("(/,A)"), {t}, "first title");
  }),
            1);
  EXPECT_EQ(f.err.str(), "\r\nrun-time error F6418: READ(/dev/zero)\r\n- cannot read file\r\n"
                         "/dev/zero line 1 (first title): the line is longer than 4194304 characters\r\n");
}

TEST(RecordBound, TheConsoleTheSame) {
  Console c("1\n" + std::string(kMaxRecordLength + 1, '7'));
  std::int32_t a = 0, b = 0;
  EXPECT_EQ(runProgram(c.io, [&] {
    c.io.readFree(kConsole, {a});
    c.io.readFree(kConsole, {b});
  }),
            1);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(c.err.str(), "\r\nrun-time error F6418: READ(CON)\r\n- cannot read file\r\n"
                         "CON line 2: the line is longer than 4194304 characters\r\n");
  Console exact(std::string(kMaxRecordLength, '7') + "\r\n");
  Text<4> t;
  exact.io.read(kConsole, Format("(A)"), {t});
  EXPECT_EQ(t.view(), "7777");
}

TEST(ConsoleEnd, ALastLineWithoutLineEndCountsOnce) {
  Console c("1\n300 150");
  std::int32_t a = 0, x = 0, y = 0;
  EXPECT_EQ(runProgram(c.io, [&] {
    c.io.readFree(kConsole, {a});
    c.io.readFree(kConsole, {x, y});
    x = y = 0;
    c.io.readFree(kConsole, {x, y});
  }),
            1);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(x, 0) << "the last line was answered again";
  EXPECT_EQ(c.err.str(), "\r\nrun-time error F6501: READ(CON)\r\n- end of file encountered\r\n");
  EXPECT_EQ(c.io.recordsRead(kConsole), 2);
}

TEST(FileEnd, ALastLineWithoutLineEndCountsOnceInAFileToo) {
  Files f;
  const std::string path = f.dir.file("P");
  spit(path, "1\n300 150");
  std::int32_t a = 0, x = 0, y = 0;
  EXPECT_EQ(f.run([&] {
    f.io.open(1, path, OpenMode::Existing);
    f.io.readFree(1, {a});
    f.io.readFree(1, {x, y});
    x = y = 0;
    f.io.readFree(1, {x, y}, "corner");
  }),
            1);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(f.err.str(), report("6501", path, "end of file encountered") + path +
                             " line 3 (corner): the file has only 2 lines\r\n");
}

// A stream buffer that takes nothing: standard output on a full disk.
struct FullDevice : std::streambuf {
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(ConsoleOutputFailure, IsAWriteReportOnceAndExitStatusOne) {
  FullDevice full;
  std::ostream out(&full);
  std::istringstream in("1\n");
  std::ostringstream err;
  TextIO io(in, out, err);
  int writes = 0;
  EXPECT_EQ(runProgram(io, [&] {
    for (;;) {
      ++writes;
      io.writeFree(kConsole, {"raytracing analysis(0/1) ?"});
    }
  }),
            1);
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(err.str(), "\r\nrun-time error F6419: WRITE(CON)\r\n- cannot write file (disk full or write-protected)\r\n");
}

TEST(ConsoleOutputFailure, AStopThatCannotBeShownEndsWithStatusOne) {
  FullDevice full;
  std::ostream out(&full);
  std::istringstream in;
  std::ostringstream err;
  TextIO io(in, out, err);
  EXPECT_EQ(runProgram(io, [&] { io.stop(); }), 1);
  EXPECT_NE(err.str().find("F6419: WRITE(CON)"), std::string::npos);
}

TEST(OpenFailure, TheFirstFailureIsReportedNotTheReadOnlyRetry) {
  // A directory that refuses new files: a write-protected one, or /sys for root (who ignores
  // permissions but cannot create files there either).
  Files f;
  const bool root = ::geteuid() == 0;
  const std::filesystem::path dir = root ? std::filesystem::path("/sys") : std::filesystem::path(f.dir.file("ro"));
  if (root && !std::filesystem::is_directory(dir)) GTEST_SKIP() << "runs as root and there is no /sys";
  if (!root) {
    std::filesystem::create_directory(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  }
  const std::string out = (dir / "iceray.out").string();
  EXPECT_EQ(f.run([&] { f.io.open(2, out, OpenMode::OpenOrCreate); }), 1);
  if (!root) std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
  EXPECT_EQ(f.err.str(), "\r\nrun-time error F6417: OPEN(" + out + ")\r\n- cannot open file\r\n" + out +
                             ": Permission denied\r\n");
}

TEST(RunProgram, ExceptionsTheBodyLetsOutAreReportedWithStatusOne) {
  struct Case {
    std::function<void()> body;
    const char* report;
  };
  const Case cases[] = {
      {[] { throw std::bad_alloc(); }, "\r\nrun-time error: not enough memory\r\n"},
      {[] { throw std::runtime_error("boom"); }, "\r\nrun-time error: internal error: boom\r\n"},
      {[] { throw 42; }, "\r\nrun-time error: internal error\r\n"},
  };
  for (const Case& c : cases) {
    Files f;
    const std::string ps = f.dir.file("iceray.ps");
    spit(ps, "old");
    EXPECT_EQ(f.run([&] {
      f.io.open(9, ps, OpenMode::Replace);
      f.io.write(9, Format("(A)"), {"new"});
      c.body();
    }),
              1);
    EXPECT_EQ(f.err.str(), c.report);
    EXPECT_EQ(slurp(ps), "old");
  }
}

}  // namespace
}  // namespace textio::test
