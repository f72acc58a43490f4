// Outputs that replace the old file only when complete: Replace units, whole-file writes (also
// reserved ahead), unnamed and named temporaries, devices and FIFOs written through and never
// replaced, other kinds of file refused, the directory files are opened from, and the temporaries
// a failed or killed run must not leave behind.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include <algorithm>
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

// Unnamed temporaries (O_TMPFILE) show no name until complete; the named ones of file systems
// without O_TMPFILE show one beside the chart.
TEST(ReplaceUnits, OldFileStaysWholeUntilTheUnitIsClosed) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed temporary" : "named temporary");
    useUnnamedTemporaries(unnamed);
    NamedFiles f;
    const std::string ps = f.dir.file("iceray.ps");
    spit(ps, "old chart\r\n");
    f.io.open(9, ps, OpenMode::Replace);
    for (int i = 0; i < 20000; ++i) f.io.write(9, Format("(A)"), {"  12.50  -3.25 M"});  // past the buffer
    EXPECT_EQ(slurp(ps), "old chart\r\n");
    EXPECT_EQ(f.names().size(), unnamed ? 1u : 2u) << "the chart, and a named temporary";
    f.io.close(9);
    std::string expected;
    for (int i = 0; i < 20000; ++i) expected += "  12.50  -3.25 M\r\n";
    EXPECT_EQ(slurp(ps), expected);
    EXPECT_EQ(f.names(), std::vector<std::string>{"iceray.ps"});
  }
  useUnnamedTemporaries(true);
}

TEST(ReplaceUnits, ANewFileGetsItsNameWhenComplete) {
  for (const bool unnamed : {true, false}) {
    useUnnamedTemporaries(unnamed);
    NamedFiles f;
    const std::string ray = f.dir.file("iceray.ray");
    f.io.open(8, ray, OpenMode::Replace);
    f.io.write(8, Format("(A)"), {"trace"});
    f.io.close(8);
    EXPECT_EQ(slurp(ray), "trace\r\n");
    EXPECT_EQ(f.names(), std::vector<std::string>{"iceray.ray"});
    struct stat st;
    ASSERT_EQ(::stat(ray.c_str(), &st), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "the mode of a file made by name";
  }
  useUnnamedTemporaries(true);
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

TEST(ReplaceUnits, SymlinkAtTheNameIsReplacedNotFollowed) {
  NamedFiles f;
  const std::string target = f.dir.file("target"), link = f.dir.file("iceray.ps");
  spit(target, "keep me");
  fs::create_symlink(target, link);
  f.io.open(9, link, OpenMode::Replace);
  f.io.write(9, Format("(A)"), {"chart"});
  f.io.closeAll();
  EXPECT_EQ(slurp(target), "keep me");
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(slurp(link), "chart\r\n");
}

// A FIFO or a character device at the name takes the bytes and stays what it is (never renamed
// over: /dev/null must stay a device for every process on the machine).
TEST(ReplaceUnits, FifoAndCharacterDeviceAreWrittenThrough) {
  NamedFiles f;
  const std::string fifo = f.dir.file("iceray.ray");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::string got;
  std::thread reader([&] { got = slurp(fifo); });
  f.io.open(8, fifo, OpenMode::Replace);
  f.io.write(8, Format("(A)"), {"trace"});
  f.io.close(8);
  reader.join();
  EXPECT_EQ(got, "trace\r\n");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(f.names(), std::vector<std::string>{"iceray.ray"});

  ASSERT_TRUE(fs::is_character_file("/dev/null"));
  f.io.open(9, "/dev/null", OpenMode::Replace);
  f.io.write(9, Format("(A)"), {"chart"});
  f.io.close(9);
  f.io.writeFile("/dev/null", std::vector<unsigned char>{'p'});
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(f.names(), std::vector<std::string>{"iceray.ray"});
}

TEST(ReplaceErrors, AFullDeviceIsAWriteReport) {
  if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full";
  NamedFiles f;
  EXPECT_EQ(f.run([&] { f.io.writeFile("/dev/full", std::vector<unsigned char>(10, 1)); }), 1);
  EXPECT_EQ(f.err.str(), "\r\nrun-time error F6419: WRITE(/dev/full)\r\n- cannot write file (disk full or write-protected)\r\n");
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// A directory, a socket: refused when the unit is opened, before anything is written to it.
TEST(ReplaceErrors, OtherKindsOfFileAtTheNameAreAnOpenReport) {
  NamedFiles f;
  const std::string dir = f.dir.file("iceray.ps"), sock = f.dir.file("iceray.ray");
  fs::create_directory(dir);
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  struct Case {
    std::string path, reason;
  };
  for (const Case& c : {Case{dir, "Is a directory"}, Case{sock, "Operation not supported"}}) {
    NamedFiles g;
    EXPECT_EQ(g.run([&] { g.io.open(9, c.path, OpenMode::Replace); }), 1);
    EXPECT_EQ(g.err.str(), "\r\nrun-time error F6417: OPEN(" + c.path + ")\r\n- cannot open file\r\n" + c.path + ": " +
                               c.reason + "\r\n");
  }
  ::close(s);
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_TRUE(fs::is_socket(sock));
  EXPECT_EQ(f.names(), (std::vector<std::string>{"iceray.ps", "iceray.ray"}));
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

TEST(ReplaceErrors, ADirectoryThatTakesNoNewFileIsAnOpenReportWithTheReason) {
  NamedFiles f;
  const std::string path = f.dir.file("missing-dir/iceray.ps");
  EXPECT_EQ(f.run([&] { f.io.open(9, path, OpenMode::Replace); }), 1);
  EXPECT_EQ(f.err.str(), "\r\nrun-time error F6417: OPEN(" + path + ")\r\n- cannot open file\r\n" + path +
                             ": the directory " + f.dir.file("missing-dir") + " does not exist\r\n");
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
    const std::string reason =
        directoryAtName ? "Is a directory" : "the directory " + f.dir.file("no-dir") + " does not exist";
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

TEST(WholeFiles, AReservedFileIsMadeAtOnceAndFilledLater) {
  NamedFiles f;
  const std::string png = f.dir.file("sky.png");
  spit(png, "old");
  f.io.reserveFile(png);
  EXPECT_EQ(slurp(png), "old");
  f.io.writeFile(png, std::vector<unsigned char>{'n', 'e', 'w'});
  EXPECT_EQ(slurp(png), "new");
  EXPECT_EQ(f.names(), std::vector<std::string>{"sky.png"});

  NamedFiles g;  // a failed run drops it: the previous file stays
  spit(g.dir.file("sky.png"), "old");
  EXPECT_EQ(g.run([&] {
    g.io.reserveFile(g.dir.file("sky.png"));
    throw ProgramExit{1};
  }),
            1);
  EXPECT_EQ(slurp(g.dir.file("sky.png")), "old");
  EXPECT_EQ(g.names(), std::vector<std::string>{"sky.png"});

  NamedFiles h;  // one that cannot be made is an OPEN report at once
  const std::string missing = h.dir.file("nodir/sky.png");
  EXPECT_EQ(h.run([&] { h.io.reserveFile(missing); }), 1);
  EXPECT_EQ(h.err.str(), "\r\nrun-time error F6417: OPEN(" + missing + ")\r\n- cannot open file\r\n" + missing +
                             ": the directory " + h.dir.file("nodir") + " does not exist\r\n");
}

TEST(Temporaries, TheFaultHandlersRemoveThoseInFlight) {
  useUnnamedTemporaries(false);
  NamedFiles f;
  const std::string ps = f.dir.file("iceray.ps");
  spit(ps, "old");
  ReplacementFile a(AT_FDCWD, ps), b(AT_FDCWD, f.dir.file("iceray.ray"));
  a.write("new", 3);
  EXPECT_EQ(f.names().size(), 3u);
  removeTemporaryFiles();
  EXPECT_EQ(f.names(), std::vector<std::string>{"iceray.ps"});
  EXPECT_EQ(slurp(ps), "old");
  useUnnamedTemporaries(true);
}

// A process killed with SIGKILL runs no handler: its unnamed temporaries go with it.
TEST(Temporaries, AKilledProcessLeavesNone) {
  NamedFiles f;
  const std::string ps = f.dir.file("iceray.ps");
  spit(ps, "old");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ReplacementFile a(AT_FDCWD, ps), b(AT_FDCWD, f.dir.file("iceray.ray"));
    a.write("new", 3);
    (void)!::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(f.names(), std::vector<std::string>{"iceray.ps"});
  EXPECT_EQ(slurp(ps), "old");
}

}  // namespace
}  // namespace textio::test
