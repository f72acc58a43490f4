// Black-box runs of iceray with command-line options: help and version, refused options (one line,
// exit 2, nothing written), --par and --rays against the same run without options, the progress
// line on a terminal, in a file with --progress and never otherwise, the missing-file hint.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>

#include <string>
#include <vector>

#include "blackbox/run_program.h"
#include "iceray/par_file.h"

namespace {

using blackbox::RunResult;
using blackbox::ScratchDir;
using icetest::ParFile;

const std::string kBinary = ICEHALO_ICERAY_BIN;
const std::string kFont = std::string(ICEHALO_SOURCE_DIR) + "/examples/helvb.fon";

RunResult iceray(const ScratchDir& dir, const std::vector<std::string>& args, const std::string& input = "") {
  return blackbox::run(kBinary, dir, input, args);
}

std::vector<std::string> filesIn(const ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  return names;
}

int countLines(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// Runs iceray with standard error (terminalFd 2) or standard output (1) on a pseudo-terminal, the
// other stream and the input files (as in a shell with `> log` or `2> log`), and returns what
// arrived on the terminal; the other stream is left in .stdout or .stderr.
std::string onTerminal(const ScratchDir& dir, const std::vector<std::string>& args, int terminalFd) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "openpty failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(master);
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    const int in = open("/dev/null", O_RDONLY);
    const int file = open((dir / (terminalFd == 2 ? ".stdout" : ".stderr")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(file, 3 - terminalFd);
    dup2(slave, terminalFd);
    std::vector<char*> argv{const_cast<char*>(kBinary.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(kBinary.c_str(), argv.data());
    _exit(127);
  }
  close(slave);
  std::string got;
  char buf[4096];
  for (;;) {  // read until the child has closed the terminal (read fails with EIO then)
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  close(master);
  int st = 0;
  waitpid(pid, &st, 0);
  return got;
}

std::string stderrOnTerminal(const ScratchDir& dir, const std::vector<std::string>& args) {
  std::string got = onTerminal(dir, args, 2);
  std::filesystem::remove(dir / ".stdout");
  return got;
}

// A refused parameter goes to standard error as well when standard output is not a terminal (so
// that a run behind >/dev/null does not fail silently); on a terminal the console line is all.
TEST(IcerayCli, ParameterCheckLineOnStandardErrorOnlyOffATerminal) {
  ScratchDir dir;
  ParFile par;
  par.wclass = "1 0 -0.5 0 0 0 0 0 0 0 0";
  dir.write("iceray.par", par.text());
  const std::string line = "iceray.par line 9: weight wclass(3) = -0.5 must not be negative";
  const RunResult r = iceray(dir, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(" " + line + "\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, line + "\n");
  const std::string shown = onTerminal(dir, {}, 1);
  EXPECT_NE(shown.find(line), std::string::npos) << shown;
  EXPECT_EQ(dir.read(".stderr"), "");
}

TEST(IcerayCli, HelpListsEveryOptionOnOneLineWithAnExample) {
  ScratchDir dir;
  const RunResult r = iceray(dir, {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  for (const char* opt : {"-h,--help ", "-p,--par FILE ", "-n,--rays N ", "-q,--quiet ", "--progress ",
                          "-j,--threads N|auto ", "--version "}) {
    const auto at = r.out.find(opt);
    ASSERT_NE(at, std::string::npos) << opt << "\n" << r.out;
    const auto eol = r.out.find('\n', at);
    EXPECT_GT(eol - at, 30u) << "the description stands on the option's line: " << opt;
  }
  EXPECT_NE(r.out.find("Examples:\n  iceray --par "), std::string::npos) << r.out;
  EXPECT_TRUE(filesIn(dir).empty());
  EXPECT_EQ(iceray(dir, {"-h"}).out, r.out);
}

// Within 80 columns, in groups (run, outputs, images, polarisation) in that order, continuation
// lines under their descriptions, and an example per group.
TEST(IcerayCli, HelpFitsEightyColumnsInGroups) {
  ScratchDir dir;
  const RunResult r = iceray(dir, {"--help"});
  ASSERT_EQ(r.status, 0);
  std::istringstream lines(r.out);
  std::string line;
  std::size_t descriptionColumn = 0;
  while (std::getline(lines, line)) {
    EXPECT_LE(line.size(), 80u) << line;
    if (line.rfind("  -n,--rays", 0) == 0) descriptionColumn = line.find("number");
  }
  ASSERT_GT(descriptionColumn, 0u);
  std::size_t last = 0;
  for (const char* group : {"\nRun:\n", "\nOutputs (besides iceray.out):\n", "\nImages:\n", "\nPolarisation:\n"}) {
    const std::size_t at = r.out.find(group);
    ASSERT_NE(at, std::string::npos) << group << r.out;
    EXPECT_GT(at, last) << group;
    last = at;
  }
  // --threads continues under its description.
  const std::size_t threads = r.out.find("  -j,--threads");
  const std::size_t next = r.out.find('\n', threads) + 1;
  EXPECT_EQ(r.out.substr(next, descriptionColumn), std::string(descriptionColumn, ' '));
  EXPECT_NE(r.out[next + descriptionColumn], ' ');
  for (const char* example : {"(run)\n", "(outputs)\n", "(images)\n", "(polar.)"})
    EXPECT_NE(r.out.find(example), std::string::npos) << example;
}

TEST(IcerayCli, VersionPrintsNameAndNumber) {
  ScratchDir dir;
  const RunResult r = iceray(dir, {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "iceray 1.0\n");
  EXPECT_TRUE(filesIn(dir).empty());
}

struct BadOption {
  const char* name;
  std::vector<std::string> args;
  const char* expect;  // in the one error line
};
void PrintTo(const BadOption& c, std::ostream* os) { *os << c.name; }

class IcerayBadOption : public testing::TestWithParam<BadOption> {};

// Refused before anything is opened: no iceray.out, no chart, even with a good iceray.par there.
TEST_P(IcerayBadOption, OneLineTheHintStatusTwoNothingWritten) {
  const auto& c = GetParam();
  ScratchDir dir;
  dir.write("iceray.par", ParFile{}.text());
  const RunResult r = iceray(dir, c.args);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(countLines(r.err), 2) << r.err;
  EXPECT_EQ(r.err.rfind("iceray: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\nTry 'iceray --help' for the options.\n"), std::string::npos) << r.err;
  EXPECT_EQ(filesIn(dir), std::vector<std::string>{"iceray.par"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IcerayBadOption,
    testing::Values(BadOption{"unknown_option", {"--colour"}, "--colour"},
                    BadOption{"stray_argument", {"iceray.par"}, "not expected: iceray.par"},
                    BadOption{"par_without_file", {"--par"}, "--par: 1 required FILE missing"},
                    BadOption{"rays_junk", {"--rays", "3OOOOO"}, "--rays: \"3OOOOO\" is not a whole number"},
                    BadOption{"rays_negative", {"-n", "-5"}, "--rays: \"-5\" is negative"},
                    BadOption{"rays_fraction", {"-n", "1.5k5"}, "--rays: \"1.5k5\" is not a whole number"},
                    BadOption{"rays_beyond_32_bits", {"--rays=3G"}, "--rays: \"3G\" is larger than 2147483647"},
                    BadOption{"rays_twice", {"-n", "5", "-n", "6"}, "--rays: given more than once"},
                    BadOption{"image_twice", {"--image", "a.png", "--image", "b.png"}, "--image: given more than once"},
                    // Output names: empty, two on one file, or one on an input or the program's own
                    BadOption{"image_empty", {"--image", ""}, "--image: the file name is empty"},
                    BadOption{"linear_image_empty", {"--image-linear", ""}, "--image-linear: the file name is empty"},
                    BadOption{"stokes_empty", {"--stokes", ""}, "--stokes: the file name is empty"},
                    BadOption{"par_empty", {"--par", ""}, "--par: the file name is empty"},
                    BadOption{"two_outputs_one_file", {"--image", "./a.png", "--polarisation-image", "a.png"},
                              "--image and --polarisation-image name the same file a.png"},
                    BadOption{"four_outputs_one_file",
                              {"--image", "a.png", "--image-linear", "a.png", "--stokes", "a.png", "--polarisation-image",
                               "a.png"},
                              "--image and --image-linear name the same file a.png"},
                    BadOption{"image_on_the_parameter_file", {"--image", "iceray.par"},
                              "--image names the parameter file iceray.par"},
                    BadOption{"stokes_on_the_par_option", {"--par", "iceray.par", "--stokes", "sub/../iceray.par"},
                              "--stokes and --par name the same file sub/../iceray.par"},
                    BadOption{"image_on_the_chart", {"--image", "iceray.ps"}, "--image names the program's chart iceray.ps"},
                    BadOption{"linear_image_on_the_console_file", {"--image-linear", "iceray.out"},
                              "--image-linear names the program's output iceray.out"},
                    BadOption{"image_on_a_snapshot", {"--polarisation-image", "iceray-2.png"},
                              "--polarisation-image names the program's own screen snapshot iceray-2.png"},
                    BadOption{"image_on_the_font", {"--image", ICEHALO_SOURCE_DIR "/examples/helvb.fon"},
                              "--image names the font file "},
                    // Ranges: decimal numbers only, and a factor that keeps the developing finite
                    BadOption{"exposure_hexadecimal", {"--image", "a.png", "--exposure", "0x10"},
                              "--exposure: \"0x10\" is not a positive decimal number"},
                    BadOption{"exposure_huge", {"--image", "a.png", "--exposure", "1e200"},
                              "--exposure: \"1e200\" is outside 1e-6 to 1e6"},
                    BadOption{"exposure_tiny", {"--image", "a.png", "--exposure", "1e-9"},
                              "--exposure: \"1e-9\" is outside 1e-6 to 1e6"},
                    BadOption{"chart_unknown", {"--chart", "some"}, "--chart: \"some\" is not auto or none"},
                    BadOption{"threads_negative", {"--threads", "-1"}, "--threads: \"-1\""},
                    BadOption{"threads_junk", {"--threads", "x"}, "--threads: \"x\""},
                    BadOption{"quiet_and_progress", {"-q", "--progress"}, "--quiet: cannot be given with --progress"}),
    [](const testing::TestParamInfo<BadOption>& i) { return std::string(i.param.name); });

// The chart of a run with --par, --rays and --quiet is the chart of the plain run
// of the same parameters, byte for byte, and lands in the current directory; --quiet leaves the
// ray counts and the stop line out of the console stream.
TEST(IcerayCli, ParAndRaysGiveTheChartOfThePlainRun) {
  ScratchDir plain;
  ParFile par;
  par.nray = "3000";
  plain.write("iceray.par", par.text());
  const RunResult expected = blackbox::run(kBinary, plain, "");
  ASSERT_EQ(expected.status, 0) << expected.err;

  par.nray = "17";  // replaced by --rays
  for (const std::string rays : {"3000", "3_000", "3e3", "3k", "0.003M"}) {
    SCOPED_TRACE(rays);
    ScratchDir dir;
    std::filesystem::create_directory(dir / "in");
    dir.write("in/halo.par", par.text());
    const RunResult r = iceray(dir, {"--par", "in/halo.par", "--rays", rays, "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("iceray.ps"), plain.read("iceray.ps"));
    EXPECT_TRUE(dir.exists("iceray.out"));
    EXPECT_FALSE(dir.exists("in/iceray.ps"));
  }
}

TEST(IcerayCli, RaysZeroRunsNoRay) {
  ScratchDir dir;
  dir.write("iceray.par", ParFile{}.text());
  const RunResult r = iceray(dir, {"--rays", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  ScratchDir zero;
  ParFile par;
  par.nray = "0";
  zero.write("iceray.par", par.text());
  ASSERT_EQ(blackbox::run(kBinary, zero, "").status, 0);
  EXPECT_EQ(dir.read("iceray.ps"), zero.read("iceray.ps"));
  EXPECT_EQ(r.err, "iceray: the chart holds no ray: the run traces 0 rays (line 20 or --rays)\n");
}

TEST(IcerayCli, ProgressGoesToStandardErrorOnlyWhenAskedAndIsCleared) {
  ParFile par;
  par.nray = "50000";
  ScratchDir quiet, loud;
  quiet.write("iceray.par", par.text());
  loud.write("iceray.par", par.text());
  const RunResult q = iceray(quiet, {});
  const RunResult l = iceray(loud, {"--progress"});
  ASSERT_EQ(q.status, 0);
  ASSERT_EQ(l.status, 0);
  EXPECT_EQ(q.err, "");  // a file: no progress line without --progress
  EXPECT_EQ(l.out, q.out);  // the console stream, ray counts included, is the same
  EXPECT_EQ(loud.read("iceray.ps"), quiet.read("iceray.ps"));
  // The first clock look is at 4096 rays; the line is drawn there and erased at the end.
  EXPECT_NE(l.err.find("\x1b" "7 4096 of 50000 rays, 8 %"), std::string::npos) << l.err;
  EXPECT_NE(l.err.find(" rays/s, "), std::string::npos) << l.err;
  EXPECT_NE(l.err.find(" left\x1b[K\x1b" "8"), std::string::npos) << l.err;
  EXPECT_EQ(l.err.substr(l.err.size() - 3), "\x1b[K");
  EXPECT_EQ(l.err.find('\n'), std::string::npos);
}

TEST(IcerayCli, ProgressAppearsOnATerminalUnlessQuiet) {
  ParFile par;
  par.nray = "20000";
  ScratchDir dir;
  dir.write("iceray.par", par.text());
  const std::string shown = stderrOnTerminal(dir, {});
  EXPECT_NE(shown.find("4096 of 20000 rays"), std::string::npos) << shown;
  EXPECT_EQ(stderrOnTerminal(dir, {"--quiet"}), "");
}

TEST(IcerayCli, MissingParameterFileGetsAHintAfterTheReport) {
  ScratchDir dir;
  const RunResult r = iceray(dir, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(": OPEN(iceray.par)\r\n- file not found\r\n- copy one from examples/, or give --par FILE\r\n"),
            std::string::npos)
      << r.err;
  const RunResult p = iceray(dir, {"--par", "nowhere/halo.par"});
  EXPECT_EQ(p.status, 1);
  EXPECT_NE(p.err.find(": OPEN(nowhere/halo.par)\r\n- file not found\r\n- check the path given to --par\r\n"),
            std::string::npos)
      << p.err;
}

TEST(IcerayCli, UnreadableParameterFileGetsNoHint) {
  ScratchDir dir;
  ParFile par;
  par.nray = "1.5";
  dir.write("iceray.par", par.text());
  const RunResult r = iceray(dir, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(": READ(iceray.par)"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("--par"), std::string::npos) << r.err;
}

// A screen run: the title font is found beside the parameter file given with --par; without
// --par only the current directory counts, as always.
TEST(IcerayCli, FontIsFoundBesideTheParameterFile) {
  ParFile par;
  par.ips = "0";
  par.nray = "10";
  ScratchDir dir;
  std::filesystem::create_directory(dir / "halo");
  dir.write("halo/iceray.par", par.text());
  dir.copyFrom(kFont, "halo/helvb.fon");
  const RunResult r = iceray(dir, {"-p", "halo/iceray.par"}, "0\n\n\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("nicht gefunden"), std::string::npos) << r.out;
  EXPECT_TRUE(dir.exists("iceray-1.png"));

  ScratchDir plain;
  plain.write("iceray.par", par.text());
  const RunResult q = blackbox::run(kBinary, plain, "0\n\n\n");
  ASSERT_EQ(q.status, 0) << q.err;
  EXPECT_NE(q.out.find(" helvb.fon nicht gefunden!"), std::string::npos) << q.out;
}

}  // namespace
