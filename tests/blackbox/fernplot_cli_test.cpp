// Black-box runs of fernplot with command-line options: --figure draws without the menu and gives
// the picture of the answered menu, --points the picture of a file with that count, --par reads
// elsewhere and finds the font beside it; help, version and refused options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blackbox/run_program.h"

namespace {

using blackbox::RunResult;
using blackbox::ScratchDir;

const std::string kBinary = ICEHALO_FERNPLOT_BIN;
const std::string kExample = std::string(ICEHALO_SOURCE_DIR) + "/examples/fernplot.par";
const std::string kFont = std::string(ICEHALO_SOURCE_DIR) + "/examples/helvb.fon";
const std::string kMenu = "Koch(1) Farn(2) Birke(3) Eiche(4) Kiefer(5) Test(6)?";

struct FontDir : ScratchDir {
  FontDir() { copyFrom(kFont, "helvb.fon"); }
};

// The bundled file with the point count of figure `figure` (its block's second line) replaced.
std::string withPoints(int figure, const std::string& npoint) {
  std::string par = blackbox::slurp(kExample);
  std::size_t at = 0;
  for (int line = 0; line < 4; ++line) at = par.find('\n', at) + 1;  // headline and seed
  for (int f = 1; f <= figure; ++f) {
    at = par.find('\n', at) + 1;  // caption
    const std::size_t end = par.find('\n', at);
    const int nmap = std::stoi(par.substr(at, end - at));
    if (f == figure) return par.substr(0, at) + std::to_string(nmap) + " " + npoint + par.substr(end);
    at = end + 1;
    for (int k = 0; k < nmap + 2; ++k) at = par.find('\n', at) + 1;
  }
  return par;
}

TEST(FernplotCli, FigureOptionSkipsTheMenuAndDrawsTheSamePicture) {
  FontDir asked, given;
  asked.copyFrom(kExample, "fernplot.par");
  given.copyFrom(kExample, "fernplot.par");
  const RunResult a = blackbox::run(kBinary, asked, "3\n\n\n");
  const RunResult g = blackbox::run(kBinary, given, "\n\n", {"--figure", "3"});
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(g.status, 0) << g.err;
  EXPECT_NE(a.out.find(kMenu), std::string::npos);
  EXPECT_EQ(g.out.find(kMenu), std::string::npos) << g.out;
  EXPECT_EQ(g.out.substr(0, 6), "\r\n\r\n\r\n");  // the headline is still written
  EXPECT_EQ(given.read("fernplot-1.png"), asked.read("fernplot-1.png"));
  EXPECT_EQ(given.read("fernplot-2.png"), asked.read("fernplot-2.png"));
}

TEST(FernplotCli, PointsOptionGivesThePictureOfThatCount) {
  FontDir file, option;
  file.write("fernplot.par", withPoints(2, "1234"));
  option.copyFrom(kExample, "fernplot.par");
  ASSERT_EQ(blackbox::run(kBinary, file, "2\n\n\n").status, 0);
  const RunResult r = blackbox::run(kBinary, option, "2\n\n\n", {"-n", "1_234"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(option.read("fernplot-1.png"), file.read("fernplot-1.png"));  // "Punkte =    1234"
  EXPECT_EQ(option.read("fernplot-2.png"), file.read("fernplot-2.png"));
}

TEST(FernplotCli, ParOptionReadsElsewhereAndFindsTheFontBesideIt) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "ifs");
  dir.copyFrom(kExample, "ifs/trees.par");
  dir.copyFrom(kFont, "ifs/helvb.fon");
  const RunResult r = blackbox::run(kBinary, dir, "\n\n", {"--par", "ifs/trees.par", "-f", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("nicht gefunden"), std::string::npos) << r.out;
  EXPECT_TRUE(dir.exists("fernplot-2.png"));
  EXPECT_FALSE(dir.exists("ifs/fernplot-2.png"));
}

TEST(FernplotCli, HelpAndVersion) {
  ScratchDir dir;
  const RunResult h = blackbox::run(kBinary, dir, "", {"--help"});
  EXPECT_EQ(h.status, 0);
  for (const char* opt : {"-p,--par FILE ", "-f,--figure K ", "-n,--points N ", "--version ", "Example:"})
    EXPECT_NE(h.out.find(opt), std::string::npos) << opt << "\n" << h.out;
  const RunResult v = blackbox::run(kBinary, dir, "", {"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "fernplot 1.0\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(FernplotCli, RefusedOptionsGiveOneLineAndStatusTwo) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--figure", "0"}, "--figure: \"0\" is not a figure number 1 to 6"},
      {{"--figure", "7"}, "--figure: \"7\" is not a figure number 1 to 6"},
      {{"-f", "two"}, "--figure: \"two\" is not a figure number 1 to 6"},
      {{"--points", "-3"}, "--points: \"-3\" is negative"},
      {{"--points", "1e12"}, "--points: \"1e12\" is larger than 2147483647"},
      {{"--menu"}, "--menu"},
  };
  for (const auto& [args, expect] : cases) {
    SCOPED_TRACE(expect);
    FontDir dir;
    dir.copyFrom(kExample, "fernplot.par");
    const RunResult r = blackbox::run(kBinary, dir, "2\n\n\n", args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("fernplot: "), std::string::npos);
    EXPECT_NE(r.err.find(expect + "\nTry 'fernplot --help' for the options.\n"), std::string::npos) << r.err;
    EXPECT_FALSE(dir.exists("fernplot-1.png"));
  }
}

}  // namespace
