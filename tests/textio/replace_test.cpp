// Outputs that replace the old file only when complete: Replace units, whole-file writes, the
// directory files are opened from, and the temporaries a failed run must not leave behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "helpers.h"
#include "textio/replacement.h"

namespace textio::test {
namespace {

namespace fs = std::filesystem;

struct NamedFiles : Files {
  // Names in the scratch directory, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(fs::path(dir.file(""))))
      n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  }
};

TEST(ReplaceUnits, OldFileStaysWholeUntilTheUnitIsClosed) {
  NamedFiles f;
  const std::string ps = f.dir.file("iceray.ps");
  spit(ps, "old chart\r\n");
  f.io.open(9, ps, OpenMode::Replace);
  for (int i = 0; i < 20000; ++i) f.io.write(9, Format("(A)"), {"  12.50  -3.25 M"});  // past the buffer
  EXPECT_EQ(slurp(ps), "old chart\r\n");
  EXPECT_EQ(f.names().size(), 2u) << "the chart and one temporary";
  f.io.close(9);
  std::string expected;
  for (int i = 0; i < 20000; ++i) expected += "  12.50  -3.25 M\r\n";
  EXPECT_EQ(slurp(ps), expected);
  EXPECT_EQ(f.names(), std::vector<std::string>{"iceray.ps"});
}

TEST(ReplaceUnits, BytesMatchAnOpenOrCreateUnit) {
  Files a, b;
  const std::string pa = a.dir.file("x.ps"), pb = b.dir.file("x.ps");
  spit(pa, std::string(5000, 'z'));
  spit(pb, std::string(5000, 'z'));
  a.io.open(9, pa, OpenMode::OpenOrCreate);
  b.io.open(9, pb, OpenMode::Replace);
  for (TextIO* io : {&a.io, &b.io}) {
    io->write(9, Format("(A)"), {"%!PS"});
    io->write(9, Format("(F7.2,F7.2,A)"), {12.5f, -3.25f, " M"});
    io->writeRecord(9, "showpage");
    io->close(9);
  }
  EXPECT_EQ(slurp(pa), slurp(pb));
  EXPECT_EQ(slurp(pb), "%!PS\r\n  12.50  -3.25 M\r\nshowpage\r\n");
}

TEST(ReplaceUnits, FailedRunLeavesThePreviousFileAndNoTemporary) {
  NamedFiles f;
  const std::string ps = f.dir.file("iceray.ps");
  spit(ps, "old chart\r\n");
  EXPECT_EQ(f.run([&] {
    f.io.open(9, ps, OpenMode::Replace);
    f.io.write(9, Format("(A)"), {"half a chart"});
    throw ProgramExit{1};
  }),
            1);
  EXPECT_EQ(slurp(ps), "old chart\r\n");
  EXPECT_EQ(f.names(), std::vector<std::string>{"iceray.ps"});
}

TEST(ReplaceUnits, RunThatEndsNormallyCommitsUnitsLeftOpen) {
  NamedFiles f;
  const std::string ray = f.dir.file("iceray.ray");
  EXPECT_EQ(f.run([&] {
    f.io.open(8, ray, OpenMode::Replace);
    f.io.write(8, Format("(A)"), {"trace"});
    f.io.stop();
  }),
            0);
  EXPECT_EQ(slurp(ray), "trace\r\n");
  EXPECT_EQ(f.names(), std::vector<std::string>{"iceray.ray"});
}

TEST(ReplaceUnits, UnitNeverClosedRemovesItsTemporary) {
  NamedFiles f;
  const std::string ps = f.dir.file("iceray.ps");
  {
    std::istringstream in;
    std::ostringstream out, err;
    TextIO io(in, out, err);
    io.open(9, ps, OpenMode::Replace);
    io.write(9, Format("(A)"), {"x"});
  }
  EXPECT_TRUE(f.names().empty());
}

TEST(ReplaceUnits, SymlinkAndFifoAtTheNameAreReplacedNotFollowed) {
  NamedFiles f;
  const std::string target = f.dir.file("target"), link = f.dir.file("iceray.ps"), fifo = f.dir.file("iceray.ray");
  spit(target, "keep me");
  fs::create_symlink(target, link);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  f.io.open(9, link, OpenMode::Replace);
  f.io.open(8, fifo, OpenMode::Replace);  // would block if the FIFO were opened
  f.io.write(9, Format("(A)"), {"chart"});
  f.io.write(8, Format("(A)"), {"trace"});
  f.io.closeAll();
  EXPECT_EQ(slurp(target), "keep me");
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(slurp(link), "chart\r\n");
  EXPECT_TRUE(fs::is_regular_file(fifo));
  EXPECT_EQ(slurp(fifo), "trace\r\n");
}

TEST(ReplaceUnits, NothingCanBeReadFromThem) {
  NamedFiles f;
  const std::string path = f.dir.file("out");
  spit(path, "1 2 3\n");
  std::int32_t a = 7;
  EXPECT_EQ(f.run([&] {
    f.io.open(3, path, OpenMode::Replace);
    f.io.readFree(3, {a});
  }),
            1);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(f.err.str(), "\r\nrun-time error F6501: READ(" + path + ")\r\n- end of file encountered\r\n");
  EXPECT_EQ(slurp(path), "1 2 3\n");
}

TEST(ReplaceErrors, ADirectoryAtTheNameIsACloseReportAndLeavesNoTemporary) {
  NamedFiles f;
  const std::string ps = f.dir.file("iceray.ps");
  fs::create_directory(ps);
  EXPECT_EQ(f.run([&] {
    f.io.open(9, ps, OpenMode::Replace);
    f.io.write(9, Format("(A)"), {"x"});
    f.io.close(9);
  }),
            1);
  EXPECT_EQ(f.err.str(), "\r\nrun-time error F6419: CLOSE(" + ps +
                             ")\r\n- cannot write file (disk full or write-protected)\r\n" + ps + ": Is a directory\r\n");
  EXPECT_EQ(f.names(), std::vector<std::string>{"iceray.ps"});
  EXPECT_TRUE(fs::is_directory(ps));
}

TEST(ReplaceErrors, ADirectoryThatTakesNoNewFileIsAnOpenReportWithTheReason) {
  NamedFiles f;
  const std::string path = f.dir.file("missing-dir/iceray.ps");
  EXPECT_EQ(f.run([&] { f.io.open(9, path, OpenMode::Replace); }), 1);
  EXPECT_EQ(f.err.str(),
            "\r\nrun-time error F6417: OPEN(" + path + ")\r\n- cannot open file\r\n" + path + ": No such file or directory\r\n");
}

TEST(WholeFiles, AppearCompleteAndReplaceTheOldOne) {
  NamedFiles f;
  const std::string png = f.dir.file("iceray-1.png");
  spit(png, "old");
  const std::vector<unsigned char> bytes(100000, 0x5a);
  f.io.writeFile(png, bytes);
  EXPECT_EQ(slurp(png), std::string(100000, 'Z'));
  EXPECT_EQ(f.names(), std::vector<std::string>{"iceray-1.png"});
}

TEST(WholeFiles, OneThatCannotBeWrittenIsAWriteReport) {
  for (const bool directoryAtName : {true, false}) {
    NamedFiles f;
    const std::string png = directoryAtName ? f.dir.file("iceray-1.png") : f.dir.file("no-dir/iceray-1.png");
    if (directoryAtName) fs::create_directory(png);
    const std::vector<unsigned char> bytes(10, 1);
    EXPECT_EQ(f.run([&] { f.io.writeFile(png, bytes); }), 1);
    const std::string reason = directoryAtName ? "Is a directory" : "No such file or directory";
    EXPECT_EQ(f.err.str(), "\r\nrun-time error F6419: WRITE(" + png +
                               ")\r\n- cannot write file (disk full or write-protected)\r\n" + png + ": " + reason + "\r\n");
    EXPECT_EQ(f.names().size(), directoryAtName ? 1u : 0u);
  }
}

TEST(Directory, FilesAreOpenedRelativeToIt) {
  NamedFiles f;
  spit(f.dir.file("iceray.par"), "42\n");
  const int dirfd = ::open(f.dir.file("").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dirfd, 0);
  f.io.setDirectory(dirfd);
  std::int32_t v = 0;
  f.io.open(1, "iceray.par", OpenMode::Existing);
  f.io.readFree(1, {v});
  f.io.close(1);
  f.io.open(2, "iceray.out", OpenMode::OpenOrCreate);
  f.io.open(9, "iceray.ps", OpenMode::Replace);
  f.io.write(9, Format("(A)"), {"chart"});
  f.io.writeFile("fuzz-1.png", std::vector<unsigned char>{'p'});
  f.io.closeAll();
  ::close(dirfd);
  EXPECT_EQ(v, 42);
  EXPECT_EQ(slurp(f.dir.file("iceray.ps")), "chart\r\n");
  EXPECT_EQ(slurp(f.dir.file("fuzz-1.png")), "p");
  EXPECT_EQ(f.names(), (std::vector<std::string>{"fuzz-1.png", "iceray.out", "iceray.par", "iceray.ps"}));
}

TEST(Temporaries, TheFaultHandlersRemoveThoseInFlight) {
  NamedFiles f;
  const std::string ps = f.dir.file("iceray.ps");
  spit(ps, "old");
  ReplacementFile a(AT_FDCWD, ps), b(AT_FDCWD, f.dir.file("iceray.ray"));
  a.write("new", 3);
  EXPECT_EQ(f.names().size(), 3u);
  removeTemporaryFiles();
  EXPECT_EQ(f.names(), std::vector<std::string>{"iceray.ps"});
  EXPECT_EQ(slurp(ps), "old");
}

}  // namespace
}  // namespace textio::test
