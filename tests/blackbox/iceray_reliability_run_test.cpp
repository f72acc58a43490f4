// Black-box runs of iceray that must end cleanly: parameters outside the range a run needs are
// refused at load with their line, extreme values that work stay accepted, charts stay readable,
// empty charts say why, and SIGINT/SIGTERM end a long run with a complete chart.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "blackbox/run_program.h"
#include "iceray/par_file.h"

namespace {

using blackbox::RunResult;
using blackbox::ScratchDir;
using icetest::ParFile;

RunResult runIceray(const ScratchDir& dir, const ParFile& par, const std::string& input = "") {
  dir.write("iceray.par", par.text());
  return blackbox::run(ICEHALO_ICERAY_BIN, dir, input);
}

ParFile with(void (*edit)(ParFile&)) {
  ParFile p;
  edit(p);
  return p;
}

bool ghostscriptReads(const ScratchDir& dir, const std::string& file) {
  const std::string cmd = "cd '" + dir.path().string() + "' && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " +
                          file + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// --- refused at load --------------------------------------------------------------------------

struct RefusedCase {
  const char* name;
  ParFile par;
  const char* message;  // the last console record, after its leading blank
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class IcerayRefusedParameter : public testing::TestWithParam<RefusedCase> {};

TEST_P(IcerayRefusedParameter, NamesTheLineAndExitsWithOne) {
  const auto& c = GetParam();
  ScratchDir dir;
  const RunResult r = runIceray(dir, c.par);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(endsWith(r.out, std::string(" ") + c.message + "\r\n")) << r.out;
  // Standard output is a file here: the line also goes to the error output, and only it.
  EXPECT_EQ(r.err, std::string(c.message) + "\n");
  EXPECT_FALSE(dir.exists("iceray.ps")) << "refused before the chart is opened";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IcerayRefusedParameter,
    testing::Values(
        RefusedCase{"negative_weight", with([](ParFile& p) { p.wclass = "1 0 -0.5 0 0 0 0 0 0 0 0"; }),
                    "iceray.par line 9: weight wclass(3) = -0.5 must not be negative"},
        RefusedCase{"negative_sum", with([](ParFile& p) { p.wclass = "-1 0 0 0 0 0 0 0 0 0 0"; }),
                    "iceray.par line 9: weight wclass(1) = -1 must not be negative"},
        RefusedCase{"weight_sum_overflows", with([](ParFile& p) { p.wclass = "3e38 3e38 0 0 0 0 0 0 0 0 0"; }),
                    "iceray.par line 9: the class weights sum to more than 1e+38"},
        RefusedCase{"needle_ratio",
                    with([](ParFile& p) { p.hclass = "1e-12 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5"; }),
                    "iceray.par line 10: ratio hclass(1) = 1e-12 of a drawable class must be at least 0.001: a "
                    "needle that thin is almost never entered"},
        RefusedCase{"tiny_ratio_would_overflow",
                    with([](ParFile& p) {
                      p.wclass = "1 1e-38 0 0 0 0 0 0 0 0 0";
                      p.hclass = "0.5 1e-38 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5";
                    }),
                    "iceray.par line 10: ratio hclass(2) = 1e-38 of a drawable class must be at least 0.001: a "
                    "needle that thin is almost never entered"},
        RefusedCase{"plate_below_precision",
                    with([](ParFile& p) { p.hclass = "1e7 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5"; }),
                    "iceray.par line 10: ratio hclass(1) = 1e+07 of a drawable class must be at most 1e+06: a "
                    "thinner plate is below the precision of the face tests"},
        RefusedCase{"composite_middle_too_thin",
                    with([](ParFile& p) {
                      p.wclass = "0 0 0 0 0 0 0 1 0 0 0";
                      p.hclass = "0.5 0.5 0.5 0.5 0.5 0.5 0.5 1e6 0.5 0.5 0.5";
                    }),
                    "iceray.par line 10: ratio hclass(8) = 1e+06 of a drawable class must be at most 100: a "
                    "middle part that thin is almost never entered"},
        RefusedCase{"end_ratio_too_thin",
                    with([](ParFile& p) {
                      p.wclass = "0 0 0 0 0 0 0 0 0 0 1";
                      p.hvar1 = "2 2 2 2 2 2 2 2 2 2 3e7";
                    }),
                    "iceray.par line 13: end ratio hvar1(11) = 3e+07 of a drawable class must be at most 1e+06: "
                    "thinner is below the precision of the face tests"},
        RefusedCase{"standing_composite_end_too_thin",
                    with([](ParFile& p) {
                      p.wclass = "0 0 0 0 0 0 0 0 1 0 0";
                      p.hvar3 = "2 2 2 2 2 2 2 2 2.01e6 2 2";
                    }),
                    "iceray.par line 14: end ratio hvar3(9) = 2010000 of a drawable class must be at most 1000: an "
                    "end that thin, turned from the sun, is almost never entered"},
        RefusedCase{"standing_composite_end_just_past_bound",
                    with([](ParFile& p) {
                      p.wclass = "0 0 0 0 0 0 0 0 1 0 0";
                      p.hvar1 = "2 2 2 2 2 2 2 2 1000.001 2 2";
                    }),
                    "iceray.par line 13: end ratio hvar1(9) = 1000.001 of a drawable class must be at most 1000: an "
                    "end that thin, turned from the sun, is almost never entered"},
        RefusedCase{"end_ratio_at_the_taper_limit",
                    with([](ParFile& p) {
                      p.wclass = "0 0 0 0 0 0 0 1 0 0 0";
                      p.hvar1 = "2 2 2 2 2 2 2 1.2316 2 2 2";
                    }),
                    "iceray.par line 13: end ratio hvar1(8) = 1.2316 of a drawable class must be above 1.2316"},
        RefusedCase{"negative_weight_of_an_unchecked_class",
                    with([](ParFile& p) {
                      // Class 10 would be skipped by the shape checks (weight not above 0) yet drawn
                      // once the negative sum flips the normalised weights.
                      p.wclass = "0.5 0 0 0 0 0 0 0 0 -1 0";
                      p.hclass = "0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 1e-30 0.5";
                    }),
                    "iceray.par line 9: weight wclass(10) = -1 must not be negative"},
        RefusedCase{"tilt_beyond_ten_turns",
                    with([](ParFile& p) {
                      p.wclass = "0 1 0 0 0 0 0 0 0 0 0";
                      p.ang2 = "0 -4000 0 0 0 0 0 0 0 0 0";
                    }),
                    "iceray.par line 12: angle ang2(2) = -4000 of a drawable class must be within -3600 ... 3600 "
                    "degrees"},
        RefusedCase{"more_crystals_than_events", with([](ParFile& p) { p.tau = "-250"; }),
                    "iceray.par line 18: tau = -250 must be at least -199: every crystal a ray meets adds a face "
                    "event, and a ray is abandoned at 199"},
        RefusedCase{"sun_above_zenith", with([](ParFile& p) { p.sunel = "95"; }),
                    "iceray.par line 19: solar elevation sunel = 95 must lie within -90 ... 90 degrees"},
        RefusedCase{"sun_below_nadir", with([](ParFile& p) { p.sunel = "-1e30"; }),
                    "iceray.par line 19: solar elevation sunel = -1e+30 must lie within -90 ... 90 degrees"},
        RefusedCase{"negative_ray_count", with([](ParFile& p) { p.nray = "-5"; }),
                    "iceray.par line 20: number of rays nray = -5 must not be negative"},
        RefusedCase{"upper_bound_negative", with([](ParFile& p) { p.bounds = "1 -1 -0.5 -1"; }),
                    "iceray.par line 24: upper bound vmax = -0.5 must lie within 1e-30 ... 1e+30: it sets the "
                    "scale"},
        RefusedCase{"upper_bound_huge", with([](ParFile& p) { p.bounds = "1e38 -1e38 1e38 -1e38"; }),
                    "iceray.par line 24: upper bound vmax = 1e+38 must lie within 1e-30 ... 1e+30: it sets the "
                    "scale"},
        RefusedCase{"upper_bound_past_the_page_width",
                    // umax = vmax * 270/190 of the PostScript page would overflow.
                    with([](ParFile& p) { p.bounds = "0.95 -0.95 3e38 -0.65"; }),
                    "iceray.par line 24: upper bound vmax = 3e+38 must lie within 1e-30 ... 1e+30: it sets the "
                    "scale"},
        RefusedCase{"lower_above_upper", with([](ParFile& p) { p.bounds = "1 -1 0.5 0.6"; }),
                    "iceray.par line 24: lower bound vmin = 0.6 must be below the upper bound vmax = 0.5: no point "
                    "could be marked"},
        RefusedCase{"left_above_right_on_screen",
                    with([](ParFile& p) {
                      p.ips = "0";
                      p.bounds = "-1 1 0.6 -0.6";
                    }),
                    "iceray.par line 24: left bound umin = 1 must be below the right bound umax = -1: no point "
                    "could be marked"}),
    [](const testing::TestParamInfo<RefusedCase>& i) { return std::string(i.param.name); });

// A parameter file named by --par is the file the messages name.
TEST(IcerayRefusedParameter, MessagesNameTheFileGivenByPar) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "sub");
  ParFile par;
  par.wclass = "1 0 -0.5 0 0 0 0 0 0 0 0";
  dir.write("sub/other.par", par.text());
  RunResult r = blackbox::run(ICEHALO_ICERAY_BIN, dir, "", {"--par", "sub/other.par"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(endsWith(r.out, " sub/other.par line 9: weight wclass(3) = -0.5 must not be negative\r\n")) << r.out;

  par = ParFile{};
  par.wclass = "0 0 0 0 0 0 0 0 1 0 0";  // upright composites under a sun 1 degree from the zenith
  par.sunel = "89";
  par.nray = "100000";
  dir.write("sub/other.par", par.text());
  r = blackbox::run(ICEHALO_ICERAY_BIN, dir, "", {"--par", "sub/other.par", "--threads", "2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(endsWith(r.err, "(check the ratios and tilts of the crystal classes in sub/other.par)\n")) << r.err;
}

// --- accepted -----------------------------------------------------------------------------------

struct AcceptedCase {
  const char* name;
  ParFile par;
};

void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << c.name; }

class IcerayAcceptedExtreme : public testing::TestWithParam<AcceptedCase> {};

// Values at the edges of what a run needs still give a complete chart and a normal end.
TEST_P(IcerayAcceptedExtreme, RunsToTheEnd) {
  const auto& c = GetParam();
  ScratchDir dir;
  const RunResult r = runIceray(dir, c.par);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("iceray.par line"), std::string::npos) << r.out;
  EXPECT_TRUE(endsWith(dir.read("iceray.ps"), "showpage\r\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IcerayAcceptedExtreme,
    testing::Values(
        AcceptedCase{"tiny_weights", with([](ParFile& p) { p.wclass = "1e-38 1e-38 0 0 0 0 0 0 0 0 0"; })},
        AcceptedCase{"large_weights", with([](ParFile& p) { p.wclass = "1e37 3e37 0 0 0 0 0 0 0 0 0"; })},
        AcceptedCase{"needle_at_bound",
                     with([](ParFile& p) { p.hclass = "0.001 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5"; })},
        AcceptedCase{"plate_at_bound",
                     with([](ParFile& p) { p.hclass = "1e6 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5"; })},
        AcceptedCase{"undrawable_class_any_ratio",
                     with([](ParFile& p) { p.hclass = "0.5 1e-30 0 -1 0.5 0.5 0.5 0.5 0.5 0.5 0.5"; })},
        AcceptedCase{"composite_ends_at_bounds",
                     with([](ParFile& p) {
                       p.wclass = "0 0 0 0 0 0 0 0 0 1 0";
                       p.hclass = "0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 100 0.5";
                       p.hvar1 = "2 2 2 2 2 2 2 2 2 1.24 2";
                       p.hvar3 = "2 2 2 2 2 2 2 2 2 1e6 2";
                     })},
        AcceptedCase{"standing_composite_ends_at_bound",
                     with([](ParFile& p) {
                       p.wclass = "0 0 0 0 0 0 0 0 1 0 0";
                       p.hclass = "0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 100 0.5 0.5";
                       p.hvar1 = "2 2 2 2 2 2 2 2 1000 2 2";
                       p.hvar3 = "2 2 2 2 2 2 2 2 1000 2 2";
                     })},
        AcceptedCase{"tilts_of_ten_turns",
                     with([](ParFile& p) {
                       p.wclass = "0 0 0 0 1 0 0 0 0 0 0";
                       p.ang1 = "0 0 0 0 3600 0 0 0 0 0 0";
                       p.ang2 = "0 0 0 0 -3600 0 0 0 0 0 0";
                     })},
        AcceptedCase{"sun_at_zenith", with([](ParFile& p) { p.sunel = "90"; })},
        AcceptedCase{"sun_at_nadir", with([](ParFile& p) { p.sunel = "-90"; })},
        AcceptedCase{"thick_layer", with([](ParFile& p) { p.tau = "1e30"; })},
        AcceptedCase{"thin_layer", with([](ParFile& p) { p.tau = "1e-30"; })},
        AcceptedCase{"many_crystals", with([](ParFile& p) { p.tau = "-199"; })},
        AcceptedCase{"zero_rays", with([](ParFile& p) { p.nray = "0"; })},
        AcceptedCase{"view_angles_huge", with([](ParFile& p) { p.view = "1e38 -1e38 1e38"; })},
        AcceptedCase{"wide_area", with([](ParFile& p) { p.bounds = "1e30 -1e30 1e30 -1e30"; })},
        AcceptedCase{"narrow_area", with([](ParFile& p) { p.bounds = "1 -1 1e-30 -1e-30"; })}),
    [](const testing::TestParamInfo<AcceptedCase>& i) { return std::string(i.param.name); });

TEST(IcerayReliability, EveryBundledExampleIsAccepted) {
  const std::filesystem::path examples = std::filesystem::path(ICEHALO_SOURCE_DIR) / "examples";
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(examples)) {
    const auto par = entry.path() / "iceray.par";
    if (!std::filesystem::exists(par)) continue;
    ++seen;
    ScratchDir dir;
    std::string text = blackbox::slurp(par);
    // Ten rays are enough to pass the checks; line 20 holds the ray count.
    std::size_t pos = 0;
    for (int line = 1; line < 20; ++line) pos = text.find('\n', pos) + 1;
    text.replace(pos, text.find('\n', pos) - pos, "10");
    dir.write("iceray.par", text);
    const RunResult r = blackbox::run(ICEHALO_ICERAY_BIN, dir, "0\n\n\n\n\n\n\n\n");
    EXPECT_EQ(r.status, 0) << entry.path() << r.out << r.err;
    EXPECT_EQ(r.out.find("iceray.par line"), std::string::npos) << entry.path() << r.out;
  }
  EXPECT_GE(seen, 8);
}

// --- charts that stay readable, and empty charts that say why -----------------------------------

TEST(IcerayReliability, PointsBeyondThePageFieldAreLeftOut) {
  // vmax = 0.001 scales the chart so that vmin = -2 lies 190 km below the page: those points do
  // not fit the F7.2 field and are left out; the others are written as always.
  ScratchDir dir;
  ParFile par;
  par.bounds = "1 -1 0.001 -2";
  par.nray = "2000";
  const RunResult r = runIceray(dir, par);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string ps = dir.read("iceray.ps");
  EXPECT_EQ(ps.find('*'), std::string::npos) << "no field of asterisks";
  EXPECT_TRUE(endsWith(ps, "showpage\r\n"));
  EXPECT_GT(ps.size(), 1000u) << "the points that fit are still there";
  EXPECT_TRUE(ghostscriptReads(dir, "iceray.ps"));
}

struct EmptyChartCase {
  const char* name;
  ParFile par;
  const char* note;
};

void PrintTo(const EmptyChartCase& c, std::ostream* os) { *os << c.name; }

class IcerayEmptyChart : public testing::TestWithParam<EmptyChartCase> {};

TEST_P(IcerayEmptyChart, SaysWhyOnTheErrorOutputOnly) {
  const auto& c = GetParam();
  ScratchDir dir;
  const RunResult r = runIceray(dir, c.par);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, std::string(c.note) + "\n");
  EXPECT_EQ(r.out.find("iceray:"), std::string::npos) << "the console stream is that of any run";
  EXPECT_TRUE(endsWith(dir.read("iceray.ps"), "showpage\r\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IcerayEmptyChart,
    testing::Values(
        EmptyChartCase{"every_ray_at_the_event_limit", with([](ParFile& p) { p.tau = "-150"; }),
                       "iceray: the chart holds no ray: all 100 rays were abandoned (100 at the limit of 199 face "
                       "events)"},
        // Without crystals every ray arrives from the sun, at the chart centre, below this area.
        EmptyChartCase{"no_ray_in_the_area",
                       with([](ParFile& p) {
                         p.tau = "0";
                         p.bounds = "1 -1 0.6 0.3";
                       }),
                       "iceray: the chart holds no ray: none of the 100 rays landed in the viewing area"},
        EmptyChartCase{"no_ray_to_trace", with([](ParFile& p) { p.nray = "0"; }),
                       "iceray: the chart holds no ray: the run traces 0 rays (line 20 or --rays)"}),
    [](const testing::TestParamInfo<EmptyChartCase>& i) { return std::string(i.param.name); });

TEST(IcerayReliability, FullChartSaysNothing) {
  ScratchDir dir;
  const RunResult r = runIceray(dir, ParFile{});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// --- analysis corners far off the screen --------------------------------------------------------

TEST(IcerayReliability, AnalysisCornersAtTheIntegerLimitsAreClampedToTheScreen) {
  ScratchDir dir;
  ParFile par;
  par.ips = "0";
  par.nray = "300";
  const RunResult r = runIceray(dir, par, "1\n\n-2147483648 -2147483648\n2147483647 2147483647\n\n\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  // The window is the whole screen: the recording run holds the header and the rays on it.
  const std::string ray = dir.read("iceray.ray");
  int records = 0;
  for (std::size_t i = ray.find("\r\n"); i != std::string::npos; i = ray.find("\r\n", i + 2)) ++records;
  EXPECT_GT(records, 3 + 100);
}

// --- stop signals -------------------------------------------------------------------------------

// iceray in a scratch directory with its standard input a pipe that stays open (a console that
// waits), so that a signal can be sent while it runs or waits.
class LiveIceray {
 public:
  LiveIceray(const ScratchDir& dir, const std::string& input, const std::vector<std::string>& args = {})
      : dir_(dir) {
    int fds[2];
    if (pipe(fds) != 0) return;
    const auto outPath = dir / ".stdout", errPath = dir / ".stderr";
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(127);
      dup2(fds[0], 0);
      close(fds[0]);
      close(fds[1]);
      const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(err, 2);
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      std::vector<char*> argv{const_cast<char*>(ICEHALO_ICERAY_BIN)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(ICEHALO_ICERAY_BIN, argv.data());
      _exit(127);
    }
    close(fds[0]);
    input_ = fds[1];
    // A few bytes: one write into the empty pipe, read by the program's first console read.
    if (!input.empty()) {
      EXPECT_EQ(write(input_, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    }
  }
  ~LiveIceray() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (input_ >= 0) close(input_);
  }

  // Waits until `ready` holds or the program has ended; true when it holds while it runs. The
  // wait is bounded only so that a broken build fails instead of hanging the suite.
  template <class Ready>
  bool waitUntil(Ready ready) {
    for (int i = 0; i < 6000; ++i) {
      if (ready()) return true;
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
      }
      usleep(10000);
    }
    return false;
  }
  bool waitForOutput(const std::string& text) {
    return waitUntil([&] { return dir_.read(".stdout").find(text) != std::string::npos; });
  }

  // The exit status (1000 + signal when killed by one), or kNoEnd when the program has not ended
  // within a minute (a hang, or a run that waits for slow work to finish first).
  static constexpr int kNoEnd = -2;
  int waitForEnd() {
    if (status_ >= 0) return status_;
    int st = 0;
    pid_t ended = 0;
    for (int i = 0; i < 6000 && (ended = waitpid(pid_, &st, WNOHANG)) == 0; ++i) usleep(10000);
    if (ended != pid_) return kNoEnd;  // the destructor kills it
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
    return status_;
  }
  // Sends the signal and returns the exit status as waitForEnd does.
  int signalAndWait(int sig) {
    if (status_ >= 0) return status_;
    kill(pid_, sig);
    return waitForEnd();
  }
  std::string err() const { return dir_.read(".stderr"); }
  pid_t pid() const { return pid_; }

 private:
  const ScratchDir& dir_;
  pid_t pid_ = -1;
  int input_ = -1;
  int status_ = -1;
};

struct StopCase {
  const char* name;
  int signal;
  int status;
  const char* signalName;
  std::vector<std::string> args;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class IcerayStopSignal : public testing::TestWithParam<StopCase> {};

TEST_P(IcerayStopSignal, LongPostScriptRunKeepsACompleteChart) {
  const auto& c = GetParam();
  ScratchDir dir;
  ParFile par;
  par.nray = "2147483647";
  dir.write("iceray.par", par.text());
  LiveIceray run(dir, "", c.args);
  ASSERT_TRUE(run.waitForOutput("      20000")) << "the progress count shows the run going";
  EXPECT_EQ(run.signalAndWait(c.signal), c.status);
  const std::string ps = dir.read("iceray.ps");
  EXPECT_TRUE(endsWith(ps, "\r\nshowpage\r\n"));
  EXPECT_TRUE(ghostscriptReads(dir, "iceray.ps"));
  const std::string err = run.err();
  const std::string lead = std::string("iceray: stopped by ") + c.signalName + " after ";
  ASSERT_EQ(err.rfind(lead, 0), 0u) << err;
  const long rays = std::stol(err.substr(lead.size()));
  EXPECT_GE(rays, 20000);
  EXPECT_NE(err.find(" of 2147483647 rays: iceray.ps holds the rays traced\n"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Signals, IcerayStopSignal,
                         testing::Values(StopCase{"interrupt", SIGINT, 130, "SIGINT", {}},
                                         StopCase{"terminate", SIGTERM, 143, "SIGTERM", {}},
                                         StopCase{"interrupt_parallel", SIGINT, 130, "SIGINT", {"--threads", "4"}},
                                         StopCase{"terminate_parallel", SIGTERM, 143, "SIGTERM", {"--threads", "3"}}),
                         [](const testing::TestParamInfo<StopCase>& i) { return std::string(i.param.name); });

// The names in dir that a run left, less the captures of the console streams.
std::vector<std::string> leftIn(const ScratchDir& dir) {
  std::vector<std::string> n;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (name != ".stdout" && name != ".stderr") n.push_back(name);
  }
  std::sort(n.begin(), n.end());
  return n;
}

// A second Ctrl-C while the first one's outputs are being closed ends the program at once with
// 130: the outputs not yet closed keep their previous files, and no temporary is left.
TEST(IcerayStopSignal, SecondInterruptEndsAtOnceKeepingThePreviousFiles) {
  ScratchDir dir;
  ParFile par;
  par.nray = "2147483647";
  dir.write("iceray.par", par.text());
  for (const char* f : {"iceray.ps", "sky.png", "s.fits"}) dir.write(f, "previous");
  // Large enough that closing them takes a while.
  LiveIceray run(dir, "", {"--threads", "2", "--image", "sky.png", "--stokes", "s.fits", "--image-size", "2048"});
  ASSERT_TRUE(run.waitForOutput("      20000"));
  kill(run.pid(), SIGINT);
  ASSERT_TRUE(run.waitUntil([&] { return run.err().find("; writing ") != std::string::npos; })) << run.err();
  EXPECT_EQ(run.signalAndWait(SIGINT), 130);
  const std::string err = run.err();
  EXPECT_EQ(err.find(" their image"), std::string::npos) << "ended before the closing was done: " << err;
  for (const char* f : {"sky.png", "s.fits"}) EXPECT_EQ(dir.read(f), "previous") << f;
  EXPECT_EQ(leftIn(dir), (std::vector<std::string>{"iceray.out", "iceray.par", "iceray.ps", "s.fits", "sky.png"}));
}

// SIGKILL runs no handler: the outputs in progress had no name, so nothing is left behind.
TEST(IcerayStopSignal, KillLeavesNoTemporary) {
  ScratchDir dir;
  ParFile par;
  par.nray = "2147483647";
  dir.write("iceray.par", par.text());
  dir.write("iceray.ps", "previous chart");
  LiveIceray run(dir, "", {"--image", "sky.png", "--stokes", "s.fits"});
  ASSERT_TRUE(run.waitForOutput("      20000"));
  EXPECT_EQ(run.signalAndWait(SIGKILL), 1000 + SIGKILL);
  EXPECT_EQ(dir.read("iceray.ps"), "previous chart");
  EXPECT_EQ(leftIn(dir), (std::vector<std::string>{"iceray.out", "iceray.par", "iceray.ps"}));
}

TEST(IcerayStopSignal, InterruptAtTheConsolePromptEndsWith130) {
  ScratchDir dir;
  ParFile par;
  par.ips = "0";
  dir.write("iceray.par", par.text());
  LiveIceray run(dir, "");
  ASSERT_TRUE(run.waitForOutput("raytracing analysis(0/1) ?"));
  EXPECT_EQ(run.signalAndWait(SIGINT), 130);
  EXPECT_EQ(run.err().find("run-time error"), std::string::npos) << run.err();
}

TEST(IcerayStopSignal, InterruptedScreenRunKeepsTheScreenAsASnapshot) {
  ScratchDir dir;
  ParFile par;
  par.ips = "0";
  par.nray = "2147483647";
  dir.write("iceray.par", par.text());
  // The answer and the Enter after the title screen; the run then traces until stopped.
  LiveIceray run(dir, "0\n\n");
  ASSERT_TRUE(run.waitUntil([&] { return dir.exists("iceray-1.png"); })) << "the title screen's pause";
  EXPECT_EQ(run.signalAndWait(SIGINT), 130);
  EXPECT_TRUE(dir.exists("iceray-2.png"));
  EXPECT_NE(run.err().find("iceray-2.png holds the screen as it stands\n"), std::string::npos) << run.err();
}

// A stop in the recording run of the analysis keeps the records written so far, as the note says.
TEST(IcerayStopSignal, InterruptedRecordingRunKeepsItsRecords) {
  for (const std::vector<std::string>& threads : {std::vector<std::string>{}, {"--threads", "4"}}) {
    ScratchDir dir;
    dir.write("iceray.ray", "previous traces\r\n");
    ParFile par;
    par.ips = "0";
    par.nray = "3000000";
    par.bounds = "1.3 -1.3 0.6 -0.6";
    dir.write("iceray.par", par.text());
    std::vector<std::string> args{"--progress"};
    args.insert(args.end(), threads.begin(), threads.end());
    LiveIceray run(dir, "1\n\n280 120\n360 200\n\n\n", args);
    // The progress line cleared at the end of the first run and drawn again: the recording run.
    ASSERT_TRUE(run.waitUntil([&] { return run.err().find("\x1b[K\x1b" "7") != std::string::npos; }))
        << run.err();
    EXPECT_EQ(run.signalAndWait(SIGINT), 130);
    EXPECT_TRUE(endsWith(run.err(), ".png holds the screen as it stands, iceray.ray their records\n")) << run.err();
    const std::string ray = dir.read("iceray.ray");
    EXPECT_EQ(ray.rfind("first title", 0), 0u) << ray.substr(0, 200);
    EXPECT_TRUE(endsWith(ray, "\r\n"));
    EXPECT_GT(std::count(ray.begin(), ray.end(), '\n'), 3 + 10) << "the header and the records so far";
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_NE(e.path().filename().string().rfind(".iceray", 0), 0u) << "temporary left: " << e.path();
  }
}

// Rays that almost never find a way into their crystal: class 9 upright under a sun 1 degree from
// the zenith sees only the sides of its prism edge on, and a ray takes about 80 ms of refused
// entries, so that a block of 4096 rays would take five minutes.
ParFile raysThatCannotEnter() {
  ParFile par;
  par.wclass = "0 0 0 0 0 0 0 0 1 0 0";
  par.sunel = "89";
  return par;
}

TEST(IcerayStopSignal, ParallelScreenRunOfSlowRaysEndsWithoutFinishingItsBlocks) {
  ScratchDir dir;
  ParFile par = raysThatCannotEnter();
  par.ips = "0";
  par.nray = "2147483647";
  dir.write("iceray.par", par.text());
  LiveIceray run(dir, "0\n\n", {"--threads", "4"});
  ASSERT_TRUE(run.waitUntil([&] { return dir.exists("iceray-1.png"); })) << "the title screen's pause";
  EXPECT_EQ(run.signalAndWait(SIGINT), 130) << "the workers break off their blocks between rays";
  EXPECT_TRUE(dir.exists("iceray-2.png"));
  EXPECT_EQ(run.err(), "iceray: stopped by SIGINT after 0 of 2147483647 rays: iceray-2.png holds the screen as it "
                       "stands\n");
}

// The parallel run gives up at the ray where the sequential check first holds on its own rays:
// the same ray for every thread count, long before the first block ends. The previous chart stays.
TEST(IcerayReliability, HopelessRunIsGivenUpAtTheSameRayForEveryThreadCount) {
  const std::string lead = "iceray: run given up: 20 of the first ";
  const std::string tail = " rays found no way into their crystal in 1000000 entry attempts (check the ratios "
                           "and tilts of the crystal classes in iceray.par)\n";
  std::string first;
  for (const char* threads : {"", "1", "4"}) {
    ScratchDir dir;
    dir.write("iceray.ps", "previous chart\r\n");
    ParFile par = raysThatCannotEnter();
    par.nray = "100000";
    dir.write("iceray.par", par.text());
    const std::vector<std::string> args =
        *threads ? std::vector<std::string>{"--threads", threads} : std::vector<std::string>{};
    LiveIceray run(dir, "", args);
    const RunResult r{run.waitForEnd(), dir.read(".stdout"), run.err()};
    EXPECT_EQ(r.status, 1) << threads;
    ASSERT_EQ(r.err.rfind(lead, 0), 0u) << threads << ": " << r.err;
    EXPECT_TRUE(endsWith(r.err, tail)) << r.err;
    EXPECT_LT(std::stol(r.err.substr(lead.size())), 200) << "the check holds within the first block";
    EXPECT_EQ(dir.read("iceray.ps"), "previous chart\r\n");
    if (*threads == '\0') continue;
    if (first.empty()) first = r.err;
    EXPECT_EQ(r.err, first) << "--threads " << threads;
  }
}

}  // namespace
