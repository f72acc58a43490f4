// Black-box runs of the fernplot binary: scripted answers on standard input, a fernplot.par of the
// test's own (or the bundled one) in a scratch directory, then the console bytes, the messages and
// the exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "blackbox/run_program.h"

namespace {

const std::string kBinary = ICEHALO_FERNPLOT_BIN;
const std::string kExample = std::string(ICEHALO_SOURCE_DIR) + "/examples/fernplot.par";
const std::string kFont = std::string(ICEHALO_SOURCE_DIR) + "/examples/helvb.fon";
const std::string kMenu = "Koch(1) Farn(2) Birke(3) Eiche(4) Kiefer(5) Test(6)?";

struct Map {
  double a, b, c, d, e, f, p;
};

std::string mapLine(const Map& m) {
  char buf[200];
  std::snprintf(buf, sizeof buf, "%g %g %g %g %g %g %g", m.a, m.b, m.c, m.d, m.e, m.f, m.p);
  return buf;
}

// One figure block; nmap defaults to the number of map lines given.
std::string block(const std::string& caption, const std::vector<Map>& maps, int npoint = 100,
                  std::optional<int> nmap = std::nullopt) {
  std::string s = caption + "\n";
  s += std::to_string(nmap.value_or(static_cast<int>(maps.size()))) + " " + std::to_string(npoint) + "\n";
  s += "0.5 0.25 0.5 0.25\n";
  s += "   a   b   c   d   e   f   p\n";
  for (const Map& m : maps) s += mapLine(m) + "\n";
  return s;
}

std::string header(const std::string& headline = "Test headline", int seed = 0) {
  return "first line, any text\n0123456789abcdef" + headline + "\nthird line\n" + std::to_string(seed) + "\n";
}

const Map kHalf{0.5, 0, 0, 0.5, 0, 0, 1.0};
// A valid block of `n` maps with evenly rising probabilities.
std::string validBlock(const std::string& caption, int n) {
  std::vector<Map> maps;
  for (int k = 1; k <= n; ++k) maps.push_back({0.5, 0, 0, 0.5, 0.1 * k, 0, static_cast<double>(k) / n});
  return block(caption, maps);
}

std::string consoleUpToAnswer(const std::string& headline71) {
  return "\r\n\r\n\r\n" + headline71 + "\r\n\r\n" + kMenu + "\r\n";
}

// A scratch directory holding the bundled font file, as the program's directory does.
struct ProgramDir : blackbox::ScratchDir {
  ProgramDir() { copyFrom(kFont, "helvb.fon"); }
};

std::string pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

TEST(FernplotConsole, SendsHeadlineMenuAndLineEndsExactly) {
  ProgramDir dir;
  dir.write("fernplot.par", header("Test headline") + block("Eins", {kHalf}));
  const auto run = blackbox::run(kBinary, dir, "1\n\n\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // Three line ends, the 71 characters of the headline, two line ends, the menu, the line end
  // before the answer; then the bell of the end of graphics and the line end before its pause.
  EXPECT_EQ(run.out, consoleUpToAnswer(pad("Test headline", 71)) + "\a\r\n");
}

TEST(FernplotConsole, HeadlineIsColumns17To87OfLineTwo) {
  ProgramDir dir;
  const std::string longHead(80, 'H');  // columns 17..96: only 71 of them are read
  dir.write("fernplot.par", header(longHead) + block("Eins", {kHalf}));
  const auto run = blackbox::run(kBinary, dir, "1\n\n\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.substr(0, consoleUpToAnswer(std::string(71, 'H')).size()), consoleUpToAnswer(std::string(71, 'H')));
}

TEST(FernplotRun, BundledFigureEndsNormallyAfterTwoPauses) {
  ProgramDir dir;
  dir.copyFrom(kExample, "fernplot.par");
  const auto run = blackbox::run(kBinary, dir, "2\n\n\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.find("Stop"), std::string::npos) << run.out;
  // One snapshot per pause: the title screen, then the figure.
  EXPECT_TRUE(dir.exists("fernplot-1.png"));
  EXPECT_TRUE(dir.exists("fernplot-2.png"));
  EXPECT_FALSE(dir.exists("fernplot-3.png"));
}

TEST(FernplotRun, OneEnterIsNotEnoughForAFullRun) {
  ProgramDir dir;
  dir.write("fernplot.par", header() + block("Eins", {kHalf}));
  // The answer and one Enter: the pause at the end of graphics meets the end of the input.
  const auto run = blackbox::run(kBinary, dir, "1\n\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("run-time error F6"), std::string::npos) << run.err;
}

// Figure 1 is bad and says so; figure 2 is good. The report tells which block was read.
TEST(FernplotRun, WithoutTheFontFileTheMessagesAppearAndTheFigureIsDrawn) {
  blackbox::ScratchDir dir;
  dir.write("fernplot.par", header() + block("Eins", {kHalf}));
  const auto run = blackbox::run(kBinary, dir, "1\n\n\n");
  EXPECT_EQ(run.status, 0);
  std::size_t messages = 0;
  for (auto at = run.out.find("helvb.fon nicht gefunden!"); at != std::string::npos;
       at = run.out.find("helvb.fon nicht gefunden!", at + 1))
    ++messages;
  EXPECT_EQ(messages, 3u) << run.out;  // one per font size of the title screen
  EXPECT_TRUE(dir.exists("fernplot-2.png"));
}

TEST(FernplotAnswers, AnswersBelowOneUseTheFirstBlock) {
  const std::string par =
      header() + block("Eins", {{0.5, 0, 0, 0.5, 0, 0, 0.5}}) + validBlock("Zwei", 2) + validBlock("Drei", 1);
  for (const char* answer : {"1", "0", "-3"}) {
    SCOPED_TRACE(answer);
    ProgramDir dir;
    dir.write("fernplot.par", par);
    const auto run = blackbox::run(kBinary, dir, std::string(answer) + "\n\n\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "fernplot.par line 9: figure 1: last cumulative probability 0.5 is below 1\r\n");
  }
  ProgramDir dir;
  dir.write("fernplot.par", par);
  EXPECT_EQ(blackbox::run(kBinary, dir, "2\n\n\n").status, 0);
}

TEST(FernplotAnswers, AnswerThreeSkipsTwoBlocksOfNmapPlusFourLines) {
  // Blocks of 2 and 3 maps take 6 and 7 lines (5-10, 11-17); figure 3's second map is on line 23.
  ProgramDir dir;
  dir.write("fernplot.par", header() + validBlock("Eins", 2) + validBlock("Zwei", 3) +
                                block("Drei", {{0.5, 0, 0, 0.5, 0, 0, 0.4}, {0.5, 0, 0, 0.5, 1, 0, 0.3},
                                               {0.5, 0, 0, 0.5, 0, 1, 1.0}}));
  const auto run = blackbox::run(kBinary, dir, "3\n\n\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "fernplot.par line 23: figure 3: cumulative probabilities do not increase (map 2: 0.3 after 0.4)\r\n");
}

TEST(FernplotAnswers, AnswerPastTheLastFigureIsAnEndOfFileReport) {
  for (const char* answer : {"7", "12"}) {
    SCOPED_TRACE(answer);
    ProgramDir dir;
    dir.copyFrom(kExample, "fernplot.par");
    const auto run = blackbox::run(kBinary, dir, std::string(answer) + "\n\n\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("run-time error F6"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(": READ(fernplot.par)"), std::string::npos) << run.err;
    EXPECT_FALSE(dir.exists("fernplot-1.png"));  // graphics mode was never entered
  }
}

struct BadFile {
  const char* name;
  std::string par;
  const char* answer;
  std::string message;
};

void PrintTo(const BadFile& bad, std::ostream* os) { *os << bad.name; }

class FernplotBadFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(FernplotBadFile, StopsWithOneLineNamingFigureAndLine) {
  const BadFile& bad = GetParam();
  ProgramDir dir;
  dir.write("fernplot.par", bad.par);
  const auto run = blackbox::run(kBinary, dir, std::string(bad.answer) + "\n\n\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, bad.message + "\r\n");
  // The console dialog took place; nothing was drawn.
  EXPECT_EQ(run.out, consoleUpToAnswer(pad("Test headline", 71)));
  EXPECT_FALSE(dir.exists("fernplot-1.png"));
}

std::vector<Map> tenMaps() {
  std::vector<Map> maps;
  for (int k = 1; k <= 10; ++k) maps.push_back({0.3, 0, 0, 0.3, 0.1 * k, 0, k / 10.0});
  return maps;
}

INSTANTIATE_TEST_SUITE_P(
    Checks, FernplotBadFile,
    ::testing::Values(
        BadFile{"TenMaps", header() + block("Eins", tenMaps()), "1",
                "fernplot.par line 6: figure 1 has 10 maps (1 to 9 allowed)"},
        BadFile{"NoMaps", header() + block("Eins", {}, 100, 0), "1",
                "fernplot.par line 6: figure 1 has 0 maps (1 to 9 allowed)"},
        BadFile{"NegativeCountInSkippedFigure", header() + block("Eins", {kHalf}, 100, -1) + validBlock("Zwei", 1), "2",
                "fernplot.par line 6: figure 1 has -1 maps (1 to 9 allowed)"},
        BadFile{"TooManyMapsInSkippedFigure", header() + validBlock("Eins", 1) + block("Zwei", tenMaps()) +
                                                  validBlock("Drei", 1), "3",
                "fernplot.par line 11: figure 2 has 10 maps (1 to 9 allowed)"},
        BadFile{"EqualProbabilities",
                header() + block("Eins", {{0.5, 0, 0, 0.5, 0, 0, 0.5}, {0.5, 0, 0, 0.5, 1, 0, 0.5},
                                          {0.5, 0, 0, 0.5, 0, 1, 1}}), "1",
                "fernplot.par line 10: figure 1: cumulative probabilities do not increase (map 2: 0.5 after 0.5)"},
        BadFile{"FirstProbabilityZero",
                header() + block("Eins", {{0.5, 0, 0, 0.5, 0, 0, 0}, {0.5, 0, 0, 0.5, 1, 0, 1}}), "1",
                "fernplot.par line 9: figure 1: cumulative probabilities do not increase (map 1: 0 after 0)"},
        BadFile{"LastProbabilityBelowOne",
                header() + block("Eins", {{0.5, 0, 0, 0.5, 0, 0, 0.5}, {0.5, 0, 0, 0.5, 1, 0, 0.99}}), "1",
                "fernplot.par line 10: figure 1: last cumulative probability 0.99 is below 1"},
        BadFile{"ChosenFigureAfterSkips",
                header() + validBlock("Eins", 3) + block("Zwei", {{0.5, 0, 0, 0.5, 0, 0, 0.25}}), "2",
                "fernplot.par line 16: figure 2: last cumulative probability 0.25 is below 1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FernplotBadFile, LaterFiguresAreNeverRead) {
  // Figure 2 would be rejected, figure 3 is not even a figure: answer 1 never looks at them.
  ProgramDir dir;
  dir.write("fernplot.par", header() + validBlock("Eins", 2) + block("Zwei", tenMaps()) + "not numbers\n");
  const auto run = blackbox::run(kBinary, dir, "1\n\n\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

TEST(FernplotBadFile, ValueThatIsNotANumberGivesTheReadErrorReport) {
  ProgramDir dir;
  std::string par = header() + validBlock("Eins", 1);
  par.replace(par.find("1 100"), 5, "x 100");
  dir.write("fernplot.par", par);
  const auto run = blackbox::run(kBinary, dir, "1\n\n\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("run-time error F6"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(": READ(fernplot.par)"), std::string::npos) << run.err;
}

TEST(FernplotBadFile, MissingParameterFileGivesTheOpenErrorReport) {
  ProgramDir dir;
  const auto run = blackbox::run(kBinary, dir, "1\n\n\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("run-time error F6"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(": OPEN(fernplot.par)"), std::string::npos) << run.err;
}

}  // namespace
