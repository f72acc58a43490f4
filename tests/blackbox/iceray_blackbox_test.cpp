// Black-box runs of the iceray binary in a scratch directory with scripted console answers.
#include <gtest/gtest.h>

#include <string>

#include "blackbox/run_program.h"
#include "iceray/par_file.h"

namespace {

using blackbox::RunResult;
using blackbox::ScratchDir;
using icetest::ParFile;

// Stores the parameters under the default name iceray.par before the start, since no option names
// another file. The input string is all of standard input, so a question beyond its last line
// meets the end of the input.
RunResult runIceray(const ScratchDir& dir, const ParFile& par, const std::string& input) {
  dir.write("iceray.par", par.text());
  return blackbox::run(ICEHALO_ICERAY_BIN, dir, input);
}

// Counts the lines of a CR LF file.
int countRecords(const std::string& s) {
  int n = 0;
  // Writing i + 1 < size() rather than i < size() - 1 keeps an empty string from wrapping the
  // unsigned size. Only complete CR LF pairs count: "a\r\nb" gives 1.
  for (std::size_t i = 0; i + 1 < s.size(); ++i)
    if (s[i] == '\r' && s[i + 1] == '\n') ++n;
  return n;
}

TEST(IcerayBlackbox, ScreenRunShowsBannerQuestionAndLayerSummary) {
  ScratchDir dir;
  ParFile par;
  par.ips = "0";
  par.tau = "2";
  // With no ray traced, the means in the summary are known beforehand: all zero.
  par.nray = "0";
  // Answer 0, Enter after the title screen, Enter at the end.
  const RunResult r = runIceray(dir, par, "0\n\n\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // rfind with position 0 can match only at the start, so this also proves that nothing is printed
  // ahead of the banner.
  EXPECT_EQ(r.out.rfind("\r\n  IceRay - version1.0\r\n\r\nraytracing analysis(0/1) ?\r\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("mean number of Hits=  .00    transmitted =  .0000    reflected =  .000"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\r\nStop - Program terminated.\r\n"), std::string::npos) << r.out;
  // The layer summary and the histogram exclude each other: this run shows the first, the
  // fixed-count run below only the second.
  EXPECT_EQ(r.out.find("Number of events"), std::string::npos);
  EXPECT_TRUE(dir.exists("iceray.out"));
  EXPECT_EQ(dir.read("iceray.out"), "");
}

TEST(IcerayBlackbox, FixedCountScreenRunEndsWithHistogram) {
  ScratchDir dir;
  ParFile par;
  par.ips = "0";
  par.nray = "2000";
  const RunResult r = runIceray(dir, par, "0\n\n\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // Console records lose their first character to line control.
  const auto head = r.out.find("\r\n\r\n    Number of events with 0,1,2,...internal reflections\r\n  ");
  // Has to be fatal: substr(npos) below would throw.
  ASSERT_NE(head, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("mean number of Hits"), std::string::npos);
  // Two rows of ten I6 fields, an empty record between them and one after.
  const std::string tail = r.out.substr(head);
  EXPECT_NE(tail.find("\r\n\r\n  "), std::string::npos);
}

TEST(IcerayBlackbox, PostScriptRunWritesHeaderByteForByte) {
  ScratchDir dir;
  ParFile par;
  par.nray = "0";
  par.ibgcol = "2";
  par.ifgcol = "1";
  par.title1 = "Columns (22)   ";
  par.title2 = "a \\ b";
  const RunResult r = runIceray(dir, par, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("raytracing analysis"), std::string::npos) << "PostScript mode asks nothing";
  const std::string ps = dir.read("iceray.ps");
  // The trailing blanks of title1 shrink to one before title2 follows. Both parentheses and the
  // backslash gain an escaping backslash, which makes the three extra characters in the padded
  // length.
  std::string title = "Columns \\(22\\) a \\\\ b";
  title.resize(200 + 3, ' ');  // the 200 title characters plus three escapes
  const std::string expected =
      "/M {moveto 0 .1 rlineto stroke} def\r\n"
      "2.835 2.835 scale\r\n"
      "220 setlinewidth\r\n"
      "110 0 moveto\r\n"
      "  .30  .50 1.00  setrgbcolor   \r\n"
      "0 300 rlineto stroke\r\n"
      " 1 1 1  setrgbcolor            \r\n"
      "6 10 moveto\r\n"
      "/Helvetica findfont 3 scalefont setfont\r\n"
      "(\r\n" +
      title +
      "\r\n"
      ")\r\n"
      "90 rotate show\r\n"
      "0 setlinewidth\r\n"
      "-90 rotate\r\n";
  // Fatal, because ps.size() - 10 further down would wrap around on a shorter file.
  ASSERT_GE(ps.size(), expected.size());
  EXPECT_EQ(ps.substr(0, expected.size()), expected);
  // No ray: the boundary circle points inside the viewing area, then showpage.
  EXPECT_EQ(ps.substr(ps.size() - 10), "showpage\r\n");
  // Takes off the 15 header records and the showpage record; what is left is one record per circle
  // point.
  const int points = countRecords(ps) - 15 - 1;
  EXPECT_GT(points, 0);
  EXPECT_LE(points, 200);
}

TEST(IcerayBlackbox, PostScriptProgressCountEvery20000Rays) {
  ScratchDir dir;
  ParFile par;
  par.tau = "0";
  par.nray = "40000";
  const RunResult r = runIceray(dir, par, "");
  ASSERT_EQ(r.status, 0) << r.err;
  // The count is right-aligned, hence the leading blanks. 40000 rays reach the interval twice, and
  // the count at the last ray is printed too.
  EXPECT_NE(r.out.find("      20000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("      40000"), std::string::npos) << r.out;
}

// One failing run and what it must report. A null expectOut or expectErr leaves that stream
// unchecked.
struct BadInputCase {
  const char* name;
  ParFile par;
  // When false, par is ignored and the program starts in an empty directory.
  bool writePar;
  std::string input;
  int status;
  const char* expectOut;
  const char* expectErr;
};

// GoogleTest finds this by argument-dependent lookup and shows the case name instead of the raw
// bytes of the struct.
void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }

class IcerayBadInput : public testing::TestWithParam<BadInputCase> {};

TEST_P(IcerayBadInput, GivesReportOrMessageAndStatus) {
  const auto& c = GetParam();
  ScratchDir dir;
  RunResult r;
  if (c.writePar) {
    r = runIceray(dir, c.par, c.input);
  } else {
    r = blackbox::run(ICEHALO_ICERAY_BIN, dir, c.input);
  }
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  if (c.expectOut) {
    EXPECT_NE(r.out.find(c.expectOut), std::string::npos) << r.out;
  }
  if (c.expectErr) {
    EXPECT_NE(r.err.find(c.expectErr), std::string::npos) << r.err;
  }
}

// Edits a fresh default ParFile, so a case differs from it only in the fields its lambda sets. The
// lambdas must not capture, or they would not convert to a function pointer.
ParFile with(void (*edit)(ParFile&)) {
  ParFile p;
  edit(p);
  return p;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IcerayBadInput,
    testing::Values(
        BadInputCase{"missing_par", {}, false, "", 1, nullptr, "\r\nrun-time error F6"},
        BadInputCase{"missing_par_names_file", {}, false, "", 1, nullptr, ": OPEN(iceray.par)\r\n- "},
        BadInputCase{"real_for_integer", with([](ParFile& p) { p.nray = "1.5"; }), true, "", 1, nullptr,
                     ": READ(iceray.par)\r\n- "},
        BadInputCase{"no_answer", with([](ParFile& p) { p.ips = "0"; }), true, "", 1,
                     "raytracing analysis(0/1) ?", ": READ(CON)\r\n- "},
        BadInputCase{"answer_not_integer", with([](ParFile& p) { p.ips = "0"; }), true, "x\n", 1, nullptr,
                     ": READ(CON)\r\n- "},
        BadInputCase{"weights_sum_zero", with([](ParFile& p) { p.wclass = "0 0 0 0 0 0 0 0 0 0 0"; }), true, "",
                     1, " iceray.par line 9: the class weights sum to zero", nullptr},
        BadInputCase{"drawable_ratio_zero",
                     with([](ParFile& p) {
                       // All the weight is on class 3, the one whose ratio is zero, so the check
                       // has to name hclass(3), counted from 1.
                       p.wclass = "0 0 1 0 0 0 0 0 0 0 0";
                       p.hclass = "0.5 0.5 0 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5";
                     }),
                     true, "", 1, " iceray.par line 10: ratio hclass(3) = 0", nullptr},
        BadInputCase{"end_ratio_too_small",
                     with([](ParFile& p) {
                       // Again a single weighted class, the ninth, and only its end ratio differs
                       // from 2.
                       p.wclass = "0 0 0 0 0 0 0 0 1 0 0";
                       p.hvar3 = "2 2 2 2 2 2 2 2 1.2 2 2";
                     }),
                     true, "", 1, " iceray.par line 14: end ratio hvar3(9) = 1.2", nullptr}),
    [](const testing::TestParamInfo<BadInputCase>& i) { return std::string(i.param.name); });

// Counterpart of drawable_ratio_zero: classes 2 to 11 have ratio zero here, yet the run ends
// normally, because the ratio matters only for a class that can be drawn.
TEST(IcerayBlackbox, ZeroRatioOfUndrawableClassIsAccepted) {
  ScratchDir dir;
  ParFile par;
  par.hclass = "0.5 0 0 0 0 0 0 0 0 0 0";
  par.hvar1 = "0 0 0 0 0 0 0 0 0 0 0";
  par.nray = "10";
  const RunResult r = runIceray(dir, par, "");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST(IcerayBlackbox, TruncatedParameterFileGivesEndOfFileReport) {
  ScratchDir dir;
  const std::string full = ParFile{}.text();
  // Cuts just before the first "-1" that ends a line, so the file opens normally and runs out
  // while values are still expected. The report is therefore READ, not OPEN. If the default text
  // lost that value, find would return npos and the whole file would be written.
  dir.write("iceray.par", full.substr(0, full.find("-1\n")));
  const RunResult r = blackbox::run(ICEHALO_ICERAY_BIN, dir, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(": READ(iceray.par)\r\n- "), std::string::npos) << r.err;
}

}  // namespace
