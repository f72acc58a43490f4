// Black-box runs of both programs where input or output fails: endless input, console input that
// ends without a line end, read errors that name line and parameter, outputs that cannot be
// written (full disk, a directory at the name, standard output on a full device), a directory
// that takes no new file. Each ends in a report and exit status 1; the previous chart survives and
// no temporary is left behind.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "blackbox/run_program.h"
#include "iceray/par_file.h"

namespace {

namespace fs = std::filesystem;
using blackbox::RunResult;
using blackbox::ScratchDir;
using icetest::ParFile;

const std::string kIceray = ICEHALO_ICERAY_BIN;
const std::string kFernplot = ICEHALO_FERNPLOT_BIN;
const std::string kFernplotPar = std::string(ICEHALO_SOURCE_DIR) + "/examples/fernplot.par";

struct Limits {
  std::string stdinFrom;      // a file for standard input instead of the scripted text
  std::string stdoutTo;       // a file for standard output instead of the capture (e.g. /dev/full)
  rlim_t fileSize = 0;        // largest file the program may write (a full disk), 0: no limit
  rlim_t addressSpace = 0;    // memory the program may map, 0: no limit
  bool asNobody = false;      // drop root's rights (root ignores file permissions)
  std::vector<std::string> args;  // command-line arguments
};

// Runs binary in dir like blackbox::run, with the standard streams and limits given. The captures
// live in a directory of their own, so that dir can be write-protected or limited. A run that
// does not end within two minutes is killed (SIGALRM): a hang shows as status 128 + 14.
RunResult runWith(const std::string& binary, const ScratchDir& dir, const std::string& input, const Limits& lim) {
  static const ScratchDir io;
  fs::permissions(io.path(), fs::perms::all);
  const auto inPath = io / "stdin", outPath = io / "stdout", errPath = io / "stderr";
  io.write("stdin", input);
  io.write("stdout", "");
  io.write("stderr", "");
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(lim.stdinFrom.empty() ? inPath.c_str() : lim.stdinFrom.c_str(), O_RDONLY);
    const int out = open(lim.stdoutTo.empty() ? outPath.c_str() : lim.stdoutTo.c_str(), O_WRONLY | O_TRUNC);
    const int err = open(errPath.c_str(), O_WRONLY | O_TRUNC);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    if (lim.fileSize != 0) {
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG, as on a full disk
      const rlimit r{lim.fileSize, lim.fileSize};
      setrlimit(RLIMIT_FSIZE, &r);
    }
    if (lim.addressSpace != 0) {
      const rlimit r{lim.addressSpace, lim.addressSpace};
      setrlimit(RLIMIT_AS, &r);
    }
    if (lim.asNobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
    alarm(120);
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const auto& a : lim.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  RunResult r;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.out = blackbox::slurp(outPath);
  r.err = blackbox::slurp(errPath);
  return r;
}

RunResult runIceray(const ScratchDir& dir, const ParFile& par, const std::string& input, const Limits& lim = {}) {
  dir.write("iceray.par", par.text());
  return runWith(kIceray, dir, input, lim);
}

// The names in a directory, sorted: what a run left behind.
std::vector<std::string> names(const ScratchDir& dir) {
  std::vector<std::string> n;
  for (const auto& e : fs::directory_iterator(dir.path())) n.push_back(e.path().filename().string());
  std::sort(n.begin(), n.end());
  return n;
}

ParFile screenRun() {
  ParFile par;
  par.ips = "0";
  par.nray = "3000";
  par.bounds = "1.3 -1.3 0.6 -0.6";
  return par;
}

ParFile chartRun() {
  ParFile par;
  par.nray = "20000";
  return par;
}

const std::string kWriteMessage = "- cannot write file (disk full or write-protected)\r\n";

TEST(IcerayConsoleEnd, ALastAnswerWithoutLineEndCountsOnce) {
  // Two equal corners, the second without a line end: asked again, the dialog meets end of input.
  ScratchDir dir;
  const RunResult r = runIceray(dir, screenRun(), "1\n\n300 150\n300 150");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "\r\nrun-time error F6501: READ(CON)\r\n- end of file encountered\r\n");
  int snapshots = 0;
  for (const auto& n : names(dir)) snapshots += n.rfind("iceray-", 0) == 0;
  EXPECT_LE(snapshots, 4) << "one snapshot per question, not one per round";
}

TEST(IcerayEndlessInput, ParameterFileWithoutLineEndsIsARefusedReadInBoundedMemory) {
  ScratchDir dir;
  fs::create_symlink("/dev/zero", dir / "iceray.par");
  Limits lim;
  lim.addressSpace = rlim_t{512} << 20;
  const RunResult r = runWith(kIceray, dir, "", lim);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\r\nrun-time error F6418: READ(iceray.par)\r\n- cannot read file\r\n"
                   "iceray.par line 1 (first title): the line is longer than 4194304 characters\r\n");
}

TEST(IcerayEndlessInput, ConsoleLineWithoutEndIsARefusedReadInBoundedMemory) {
  ScratchDir dir;
  Limits lim;
  lim.stdinFrom = "/dev/zero";
  lim.addressSpace = rlim_t{512} << 20;
  const RunResult r = runIceray(dir, screenRun(), "", lim);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\r\nrun-time error F6418: READ(CON)\r\n- cannot read file\r\n"
                   "CON line 1: the line is longer than 4194304 characters\r\n");
}

struct ReadErrorCase {
  const char* name;
  void (*edit)(ParFile&);
  const char* report;  // the text layer's report, unchanged
  const char* detail;  // the line after it
};

void PrintTo(const ReadErrorCase& c, std::ostream* os) { *os << c.name; }

class IcerayReadError : public testing::TestWithParam<ReadErrorCase> {};

TEST_P(IcerayReadError, ReportIsFollowedByTheLineTheParameterAndTheValue) {
  const ReadErrorCase& c = GetParam();
  ScratchDir dir;
  ParFile par;
  c.edit(par);
  const RunResult r = runIceray(dir, par, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string(c.report) + c.detail);
  EXPECT_FALSE(dir.exists("iceray.ps"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IcerayReadError,
    testing::Values(
        ReadErrorCase{"rays", [](ParFile& p) { p.nray = "3OOOOO"; },
                      "\r\nrun-time error F6502: READ(iceray.par)\r\n- invalid integer\r\n",
                      "iceray.par line 20 (number of rays): \"3OOOOO\" is not an integer\r\n"},
        ReadErrorCase{"weights", [](ParFile& p) { p.wclass = "1 0 0 a 0 0 0 0 0 0 0"; },
                      "\r\nrun-time error F6503: READ(iceray.par)\r\n- invalid real\r\n",
                      "iceray.par line 9 (class weights): \"a\" is not a number\r\n"},
        ReadErrorCase{"ratios_on_next_line", [](ParFile& p) { p.wclass = "1 0 0 0 0 0 0 0 0 0"; },
                      "\r\nrun-time error F6503: READ(iceray.par)\r\n- invalid real\r\n",
                      // the eleventh weight comes from the next line: every group shifts by one line
                      // until a label meets a number
                      "iceray.par line 15 (end ratios hvar3): \"label\" is not a number\r\n"},
        ReadErrorCase{"tau", [](ParFile& p) { p.tau = "-1..5"; },
                      "\r\nrun-time error F6503: READ(iceray.par)\r\n- invalid real\r\n",
                      "iceray.par line 18 (optical thickness tau): \"-1..5\" is not a number\r\n"},
        ReadErrorCase{"viewing_area", [](ParFile& p) { p.bounds = "1 -1 0.6 zz"; },
                      "\r\nrun-time error F6503: READ(iceray.par)\r\n- invalid real\r\n",
                      "iceray.par line 24 (viewing area): \"zz\" is not a number\r\n"},
        ReadErrorCase{"postscript_flag", [](ParFile& p) { p.ips = "'1'"; },
                      "\r\nrun-time error F6502: READ(iceray.par)\r\n- invalid integer\r\n",
                      "iceray.par line 34 (PostScript flag): \"1\" is not an integer\r\n"},
        ReadErrorCase{"repeat_count", [](ParFile& p) { p.nrdraw = "0*1"; },
                      "\r\nrun-time error F6506: READ(iceray.par)\r\n- repeat count below 1\r\n",
                      "iceray.par line 36 (ray numbers to draw): \"0*\" has a repeat count below 1\r\n"},
        ReadErrorCase{"ends_in_the_ray_numbers", [](ParFile& p) { p.nrdraw = "1 2 3"; },
                      "\r\nrun-time error F6501: READ(iceray.par)\r\n- end of file encountered\r\n",
                      "iceray.par line 37 (ray numbers to draw): the file has only 36 lines\r\n"}),
    [](const testing::TestParamInfo<ReadErrorCase>& i) { return std::string(i.param.name); });

TEST(IcerayReadError, FileEndingInTheLabelsNamesThem) {
  ScratchDir dir;
  const std::string full = ParFile{}.text();
  std::size_t cut = 0;
  for (int line = 0; line < 16; ++line) cut = full.find('\n', cut) + 1;  // keep 16 lines
  dir.write("iceray.par", full.substr(0, cut));
  const RunResult r = runWith(kIceray, dir, "", {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\r\nrun-time error F6501: READ(iceray.par)\r\n- end of file encountered\r\n"
                   "iceray.par line 17 (labels before tau): the file has only 16 lines\r\n");
}

TEST(StandardOutputFull, IsAWriteReportAndStatusOne) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Limits lim;
  lim.stdoutTo = "/dev/full";
  const std::string report = "\r\nrun-time error F6419: WRITE(CON)\r\n" + kWriteMessage;
  {
    ScratchDir dir;  // the count after 20000 rays fails: the chart is not finished, the old one stays
    dir.write("iceray.ps", "old chart\r\n");
    const RunResult r = runIceray(dir, chartRun(), "", lim);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, report);
    EXPECT_EQ(dir.read("iceray.ps"), "old chart\r\n");
  }
  {
    ScratchDir dir;  // 100 rays: the chart is complete before the stop message fails
    const RunResult r = runIceray(dir, ParFile{}, "", lim);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, report);
    EXPECT_NE(dir.read("iceray.ps").find("showpage"), std::string::npos);
  }
  {
    ScratchDir dir;  // the banner of a screen run
    const RunResult r = runIceray(dir, screenRun(), "0\n\n\n", lim);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, report);
  }
  {
    ScratchDir dir;
    dir.copyFrom(kFernplotPar, "fernplot.par");
    const RunResult r = runWith(kFernplot, dir, "2\n\n\n", lim);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, report);
  }
}

TEST(SnapshotNotWritten, DirectoryAtTheNameIsAWriteReport) {
  {
    ScratchDir dir;
    fs::create_directory(dir / "iceray-1.png");
    const RunResult r = runIceray(dir, screenRun(), "0\n\n\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\r\nrun-time error F6419: WRITE(iceray-1.png)\r\n" + kWriteMessage +
                         "iceray-1.png: Is a directory\r\n");
    EXPECT_EQ(names(dir), (std::vector<std::string>{"iceray-1.png", "iceray.out", "iceray.par"}));
  }
  {
    ScratchDir dir;
    dir.copyFrom(kFernplotPar, "fernplot.par");
    fs::create_directory(dir / "fernplot-2.png");
    const RunResult r = runWith(kFernplot, dir, "2\n\n\n", {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\r\nrun-time error F6419: WRITE(fernplot-2.png)\r\n" + kWriteMessage +
                         "fernplot-2.png: Is a directory\r\n");
    EXPECT_EQ(names(dir), (std::vector<std::string>{"fernplot-1.png", "fernplot-2.png", "fernplot.par"}));
  }
}

TEST(SnapshotNotWritten, FullDiskLeavesNoEmptyPngAndNoTemporary) {
  ScratchDir dir;
  Limits lim;
  lim.fileSize = 1024;  // the console stream fits, a snapshot does not
  const RunResult r = runIceray(dir, screenRun(), "0\n\n\n", lim);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("\r\nrun-time error F6419: WRITE(iceray-1.png)\r\n" + kWriteMessage, 0), 0u) << r.err;
  EXPECT_EQ(names(dir), (std::vector<std::string>{"iceray.out", "iceray.par"}));
}

TEST(ChartNotWritten, FullDiskKeepsThePreviousChartWhole) {
  ScratchDir dir;
  ASSERT_EQ(runIceray(dir, chartRun(), "").status, 0);
  const std::string previous = dir.read("iceray.ps");
  ASSERT_GT(previous.size(), 20000u);
  Limits lim;
  lim.fileSize = 8192;
  ParFile other = chartRun();
  other.title1 = "another run";
  const RunResult r = runIceray(dir, other, "", lim);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("\r\nrun-time error F6419: WRITE(iceray.ps)\r\n" + kWriteMessage, 0), 0u) << r.err;
  EXPECT_EQ(dir.read("iceray.ps"), previous);
  EXPECT_EQ(names(dir), (std::vector<std::string>{"iceray.out", "iceray.par", "iceray.ps"}));
}

TEST(TraceFileNotWritten, DirectoryAtTheNameIsAReportAtItsOpen) {
  ScratchDir dir;
  fs::create_directory(dir / "iceray.ray");
  const RunResult r = runIceray(dir, screenRun(), "9\n\n\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\r\nrun-time error F6417: OPEN(iceray.ray)\r\n- cannot open file\r\niceray.ray: Is a directory\r\n");
  EXPECT_TRUE(fs::is_directory(dir / "iceray.ray"));
}

TEST(FailedRun, KeepsThePreviousTraceFileAndLeavesNoTemporary) {
  ScratchDir dir;
  dir.write("iceray.ray", "previous traces\r\n");
  const RunResult r = runIceray(dir, screenRun(), "9\n\n");  // no Enter for the last pause
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("F6501: READ(CON)"), std::string::npos) << r.err;
  EXPECT_EQ(dir.read("iceray.ray"), "previous traces\r\n");
  for (const auto& n : names(dir)) EXPECT_NE(n[0], '.') << "temporary left: " << n;
}

TEST(OutputNames, SymlinkIsReplacedNotFollowed) {
  ScratchDir dir, elsewhere;
  elsewhere.write("precious", "keep");
  fs::create_symlink(elsewhere / "precious", dir / "iceray.ps");
  ASSERT_EQ(runIceray(dir, chartRun(), "").status, 0);
  EXPECT_EQ(elsewhere.read("precious"), "keep");
  EXPECT_FALSE(fs::is_symlink(dir / "iceray.ps"));
  EXPECT_NE(dir.read("iceray.ps").find("showpage"), std::string::npos);
}

// The whole content of a FIFO, read on a thread of its own (the writer's open waits for it).
std::future<std::string> readFifo(const fs::path& fifo) {
  return std::async(std::launch::async, [fifo] { return blackbox::slurp(fifo); });
}

TEST(OutputNames, FifoIsWrittenThroughNotReplaced) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "iceray.ps").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((dir / "sky.png").c_str(), 0644), 0);
  auto chart = readFifo(dir / "iceray.ps");
  auto image = readFifo(dir / "sky.png");
  Limits lim;
  lim.args = {"--image", "sky.png"};
  const RunResult r = runIceray(dir, chartRun(), "", lim);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string ps = chart.get(), png = image.get();
  EXPECT_NE(ps.find("showpage"), std::string::npos);
  EXPECT_EQ(png.substr(0, 4), "\x89PNG");
  EXPECT_TRUE(fs::is_fifo(dir / "iceray.ps"));
  EXPECT_TRUE(fs::is_fifo(dir / "sky.png"));
  EXPECT_EQ(names(dir), (std::vector<std::string>{"iceray.out", "iceray.par", "iceray.ps", "sky.png"}));
}

// A character device to write to: as root a node of its own in dir (the same device as
// /dev/null or /dev/full), so that a fault could never replace the system's node; otherwise the
// system's node, which an unprivileged run could not replace anyway. Empty when neither works.
std::string deviceNode(const ScratchDir& dir, const std::string& name) {
  const std::string system = "/dev/" + name;
  struct stat st;
  if (stat(system.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return {};
  if (geteuid() != 0) return system;
  const std::string own = (dir / name).string();
  if (mknod(own.c_str(), S_IFCHR | 0666, st.st_rdev) != 0) return {};
  const int fd = open(own.c_str(), O_WRONLY);  // a file system mounted nodev refuses it
  if (fd < 0) return {};
  close(fd);
  return own;
}

struct DeviceCase {
  const char* name;
  const char* option;
  const char* device;  // "null" or "full"
};

void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }

class OutputAtADevice : public testing::TestWithParam<DeviceCase> {};

// /dev/null takes the output (exit 0), /dev/full refuses it with the WRITE report (exit 1); both
// stay character devices.
TEST_P(OutputAtADevice, IsWrittenThroughAndStaysADevice) {
  const DeviceCase& c = GetParam();
  ScratchDir dir, devices;
  const std::string dev = deviceNode(devices, c.device);
  if (dev.empty()) GTEST_SKIP() << "no /dev/" << c.device << " to reach";
  Limits lim;
  lim.args = {c.option, dev};
  const RunResult r = runIceray(dir, ParFile{}, "", lim);
  struct stat st;
  ASSERT_EQ(lstat(dev.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << dev << " was replaced";
  if (std::string(c.device) == "null") {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\r\nrun-time error F6419: WRITE(" + dev + ")\r\n" + kWriteMessage);
  }
  for (const auto& n : names(devices)) EXPECT_NE(n[0], '.') << "temporary left: " << n;
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputAtADevice,
                         testing::Values(DeviceCase{"image_to_null", "--image", "null"},
                                         DeviceCase{"image_to_full", "--image", "full"},
                                         DeviceCase{"linear_image_to_null", "--image-linear", "null"},
                                         DeviceCase{"stokes_to_null", "--stokes", "null"},
                                         DeviceCase{"stokes_to_full", "--stokes", "full"},
                                         DeviceCase{"polarisation_image_to_full", "--polarisation-image", "full"}),
                         [](const testing::TestParamInfo<DeviceCase>& i) { return std::string(i.param.name); });

// An output whose name cannot take a file ends the run before anything is opened or traced: the
// OPEN report, exit status 1, the previous chart and no iceray.out.
struct UnmakeableCase {
  const char* name;
  const char* option;
  const char* path;
  const char* detail;  // the line after the report
};

void PrintTo(const UnmakeableCase& c, std::ostream* os) { *os << c.name; }

class OutputThatCannotBeMade : public testing::TestWithParam<UnmakeableCase> {};

TEST_P(OutputThatCannotBeMade, FailsBeforeTheRun) {
  const UnmakeableCase& c = GetParam();
  ScratchDir dir;
  fs::create_directory(dir / "adir");
  dir.write("iceray.ps", "previous chart");
  Limits lim;
  lim.args = {c.option, c.path};
  const RunResult r = runIceray(dir, chartRun(), "", lim);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string("\r\nrun-time error F6417: OPEN(") + c.path + ")\r\n- cannot open file\r\n" + c.detail +
                       "\r\n");
  EXPECT_EQ(r.out, "") << "nothing traced";
  EXPECT_EQ(dir.read("iceray.ps"), "previous chart");
  EXPECT_EQ(names(dir), (std::vector<std::string>{"adir", "iceray.par", "iceray.ps"}));
  EXPECT_TRUE(fs::is_directory(dir / "adir"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputThatCannotBeMade,
    testing::Values(UnmakeableCase{"image_in_a_missing_directory", "--image", "nodir/a.png",
                                   "nodir/a.png: the directory nodir does not exist"},
                    UnmakeableCase{"linear_image_at_a_directory", "--image-linear", "adir", "adir: Is a directory"},
                    UnmakeableCase{"stokes_in_a_missing_directory", "--stokes", "nodir/c.fits",
                                   "nodir/c.fits: the directory nodir does not exist"},
                    UnmakeableCase{"polarisation_image_at_a_directory", "--polarisation-image", "adir",
                                   "adir: Is a directory"},
                    UnmakeableCase{"image_under_a_file", "--image", "iceray.ps/a.png", "iceray.ps/a.png: Not a directory"}),
    [](const testing::TestParamInfo<UnmakeableCase>& i) { return std::string(i.param.name); });

// Known from the options and the parameter file before the run: images the viewing area cannot
// take, or that need more memory than the process may use. One line naming the figure and the
// option to change, exit status 2, nothing opened.
struct RefusedImageCase {
  const char* name;
  std::vector<std::string> args;
  rlim_t addressSpace;  // 0: no limit
  std::vector<const char*> said;  // texts of the one line
};

void PrintTo(const RefusedImageCase& c, std::ostream* os) { *os << c.name; }

class ImagesRefusedBeforeTheRun : public testing::TestWithParam<RefusedImageCase> {};

TEST_P(ImagesRefusedBeforeTheRun, OneLineStatusTwoNothingOpened) {
  const RefusedImageCase& c = GetParam();
  ScratchDir dir;
  Limits lim;
  lim.args = c.args;
  lim.addressSpace = c.addressSpace;
  const RunResult r = runIceray(dir, chartRun(), "", lim);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  for (const char* text : c.said) EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(names(dir), std::vector<std::string>{"iceray.par"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImagesRefusedBeforeTheRun,
    testing::Values(
        // The page is 270 wide for 190 tall: a height of 16384 asks for 23283 columns.
        RefusedImageCase{"width_from_the_viewing_area_too_large", {"--image", "a.png", "--image-size", "16384"}, 0,
                         {"iceray: --image: a height of 16384 takes a width of 23283 from the viewing area"}},
        RefusedImageCase{"stokes_width_too_large", {"--stokes", "a.fits", "--image-size", "16384"}, 0,
                         {"iceray: --stokes: a height of 16384 takes a width of 23283"}},
        RefusedImageCase{"grey_image_beyond_the_address_space",
                         {"--image", "a.png", "--image-size", "8000x8000"},
                         rlim_t{1} << 30,
                         {"iceray: the images of 64000000 pixels need about 2.1 GB (36 bytes per pixel)", "(RLIMIT_AS)",
                          "give a smaller --image-size"}},
        RefusedImageCase{"every_image_beyond_the_address_space",
                         {"--image", "a.png", "--image-linear", "b.png", "--stokes", "c.fits", "--polarisation-image",
                          "d.png", "--spectral", "--image-size", "4000x4000"},
                         rlim_t{1} << 30,
                         {"need about 1.9 GB (125 bytes per pixel)", "(RLIMIT_AS)"}}),
    [](const testing::TestParamInfo<RefusedImageCase>& i) { return std::string(i.param.name); });

TEST(ReadOnlyDirectory, ReportsThePermissionNotAMissingFile) {
  ScratchDir dir;
  dir.write("iceray.par", chartRun().text());
  Limits lim;
  lim.asNobody = geteuid() == 0;  // root would be allowed to write
  // The build tree may lie in a private directory that the unprivileged user cannot enter: run a
  // copy of the binary from a directory open to all.
  ScratchDir bin;
  fs::copy_file(kIceray, bin / "iceray");
  const auto open = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                    fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(bin.path(), open | fs::perms::owner_write);
  fs::permissions(bin / "iceray", open | fs::perms::owner_write);
  fs::permissions(dir.path(), open);
  const RunResult r = runWith((bin / "iceray").string(), dir, "", lim);
  fs::permissions(dir.path(), fs::perms::owner_all);
  if (r.status == 125) GTEST_SKIP() << "cannot drop root's rights here";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\r\nrun-time error F6417: OPEN(iceray.out)\r\n- cannot open file\r\niceray.out: Permission denied\r\n");
}

// The parallel run writes its outputs from the writer thread in block order: a failing output ends
// it as it ends the sequential run, and the workers are not left running.
struct ParallelFailureCase {
  const char* name;
  ParFile par;
  const char* input;
  Limits limits;
  const char* reportStart;  // how the error output begins
  const char* directoryAt = nullptr;  // a directory made at this output name first
};

void PrintTo(const ParallelFailureCase& c, std::ostream* os) { *os << c.name; }

class ParallelRunFailure : public testing::TestWithParam<ParallelFailureCase> {};

TEST_P(ParallelRunFailure, IsAWriteReportKeepingThePreviousFiles) {
  const auto& c = GetParam();
  ScratchDir dir;
  dir.write("iceray.ps", "previous chart\r\n");
  if (c.directoryAt != nullptr) fs::create_directory(dir / c.directoryAt);
  Limits lim = c.limits;
  lim.args = {"--threads", "4"};
  const RunResult r = runIceray(dir, c.par, c.input, lim);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind(c.reportStart, 0), 0u) << r.err;
  EXPECT_EQ(dir.read("iceray.ps"), "previous chart\r\n");
  for (const auto& n : names(dir)) EXPECT_NE(n[0], '.') << "temporary left: " << n;
}

Limits fileSize(rlim_t bytes) {
  Limits l;
  l.fileSize = bytes;
  return l;
}
Limits stdoutTo(const char* file) {
  Limits l;
  l.stdoutTo = file;
  return l;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParallelRunFailure,
    testing::Values(
        ParallelFailureCase{"chart_on_a_full_disk", chartRun(), "", fileSize(8192),
                            "\r\nrun-time error F6419: WRITE(iceray.ps)\r\n"},
        ParallelFailureCase{"console_on_a_full_device", chartRun(), "", stdoutTo("/dev/full"),
                            "\r\nrun-time error F6419: WRITE(CON)\r\n"},
        ParallelFailureCase{"snapshot_on_a_full_disk", screenRun(), "0\n\n\n", fileSize(1024),
                            "\r\nrun-time error F6419: WRITE(iceray-1.png)\r\n"},
        ParallelFailureCase{"snapshot_at_a_directory", screenRun(), "0\n\n\n", {},
                            "\r\nrun-time error F6419: WRITE(iceray-2.png)\r\n", "iceray-2.png"},
        ParallelFailureCase{"trace_file_at_a_directory", screenRun(), "9\n\n\n", {},
                            "\r\nrun-time error F6417: OPEN(iceray.ray)\r\n", "iceray.ray"}),
    [](const testing::TestParamInfo<ParallelFailureCase>& i) { return std::string(i.param.name); });

}  // namespace
