// Black-box runs of iceray's ray-path analysis: the viewing-area dialog, the recording run and
// iceray.ray, and the ray-path drawing mode.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "blackbox/run_program.h"
#include "iceray/par_file.h"
#include "platform/png.h"

namespace {

using blackbox::RunResult;
using blackbox::ScratchDir;
using icetest::ParFile;

ParFile screenRun() {
  ParFile par;
  par.ips = "0";
  par.nray = "3000";
  par.sunel = "20";
  par.view = "20 0 0";
  par.bounds = "1.3 -1.3 0.6 -0.6";
  return par;
}

RunResult runIceray(const ScratchDir& dir, const ParFile& par, const std::string& input) {
  dir.write("iceray.par", par.text());
  return blackbox::run(ICEHALO_ICERAY_BIN, dir, input);
}

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t e = s.find("\r\n", pos);
    if (e == std::string::npos) break;
    out.push_back(s.substr(pos, e - pos));
    pos = e + 2;
  }
  return out;
}

// Answers: analysis, Enter after the title, the two corners, Enter to clear, Enter at the end.
std::string analysisAnswers(const std::string& c1, const std::string& c2) { return "1\n\n" + c1 + "\n" + c2 + "\n\n\n"; }

constexpr const char* kHeading = "lfn loopnumber trace(sequence of                      imult/population/crystal face)";

TEST(IcerayAnalysis, RecordsExactlyTheRaysWhosePointsLieInTheWindow) {
  // Window around the top of the 22 degree halo of randomly oriented columns, in screen pixels.
  const int x1 = 280, y1 = 120, x2 = 360, y2 = 200;
  ScratchDir dir;
  const RunResult r = runIceray(dir, screenRun(), analysisAnswers("280 120", "360 200"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto rec = lines(dir.read("iceray.ray"));
  ASSERT_GE(rec.size(), 4u);
  EXPECT_EQ(rec[0], "first title" + std::string(69, ' '));
  EXPECT_EQ(rec[1], "second title" + std::string(68, ' '));
  EXPECT_EQ(rec[2], kHeading);
  // Records numbered 1, 2, 3, ... in increasing ray number.
  int lastRay = 0, found = 0;
  for (std::size_t i = 3; i < rec.size(); ++i) {
    if (rec[i].rfind("              ", 0) == 0) continue;  // continuation line of a long ray
    std::istringstream in(rec[i]);
    int lfn = 0, ray = 0;
    in >> lfn >> ray;
    EXPECT_EQ(lfn, ++found);
    EXPECT_GT(ray, lastRay);
    lastRay = ray;
  }
  EXPECT_NE(r.out.find("Number of events"), std::string::npos) << "the histogram comes once, at the end";
  EXPECT_EQ(r.out.find("Number of events"), r.out.rfind("Number of events"));

  // The same rays in PostScript mode: convert each dot back to screen pixels and count those in the
  // window (a PostScript chart is scaled by 95/vmax mm and centred at page (105, 148.5)).
  ScratchDir psdir;
  ParFile ps = screenRun();
  ps.ips = "1";
  ASSERT_EQ(runIceray(psdir, ps, "").status, 0);
  const auto dots = lines(psdir.read("iceray.ps"));
  const double vmax = 0.6, pxPerUnit = 479 * 0.5 / vmax, mmPerUnit = 95.0 / vmax;
  int inside = 0, nearEdge = 0;
  for (std::size_t i = 15; i < dots.size(); ++i) {  // after the prologue; the boundary circle is far outside
    if (dots[i].size() != 16) continue;
    const double pagex = std::stod(dots[i].substr(0, 7)), pagey = std::stod(dots[i].substr(7, 7));
    const double u = (pagey - 13.5 - 135.0) / mmPerUnit, v = -(pagex - 10.0 - 95.0) / mmPerUnit;
    const double px = u * pxPerUnit + 639 * 0.5, py = 479 * 0.5 - v * pxPerUnit;
    const double margin = 0.05;
    const bool in = px >= x1 - margin && px <= x2 + margin && py >= y1 - margin && py <= y2 + margin;
    const bool surely = px >= x1 + margin && px <= x2 - margin && py >= y1 + margin && py <= y2 - margin;
    inside += surely;
    nearEdge += in && !surely;
  }
  EXPECT_GT(inside, 10);
  EXPECT_GE(found, inside);
  EXPECT_LE(found, inside + nearEdge);
}

TEST(IcerayAnalysis, CornersTypedLowerRightFirstAreExchanged) {
  ScratchDir a, b;
  ASSERT_EQ(runIceray(a, screenRun(), analysisAnswers("280 120", "360 200")).status, 0);
  ASSERT_EQ(runIceray(b, screenRun(), analysisAnswers("360 200", "280 120")).status, 0);
  EXPECT_EQ(a.read("iceray.ray"), b.read("iceray.ray"));
  EXPECT_GT(lines(a.read("iceray.ray")).size(), 3u);
}

TEST(IcerayAnalysis, WindowTypedUpsideDownRecordsNoRay) {
  ScratchDir dir;
  const RunResult r = runIceray(dir, screenRun(), analysisAnswers("280 200", "360 120"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines(dir.read("iceray.ray")).size(), 3u);
}

TEST(IcerayAnalysis, EqualCornersAreAskedAgain) {
  ScratchDir a, b;
  ASSERT_EQ(runIceray(a, screenRun(), analysisAnswers("280 120", "360 200")).status, 0);
  const RunResult r = runIceray(b, screenRun(), "1\n\n300 150\n300 150\n280 120\n360 200\n\n\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(a.read("iceray.ray"), b.read("iceray.ray"));
}

TEST(IcerayAnalysis, AnswerNineStartsTheRecordingRunAtOnce) {
  ScratchDir dir;
  // No dialog: Enter after the title and at the end only.
  const RunResult r = runIceray(dir, screenRun(), "9\n\n\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto rec = lines(dir.read("iceray.ray"));
  ASSERT_GE(rec.size(), 3u);
  EXPECT_EQ(rec[2], kHeading);
  EXPECT_LE(rec.size(), 4u) << "only a point exactly at pixel (0, 0) can be recorded";
}

TEST(IcerayAnalysis, SecondCornerNotAnsweredGivesTheReadReport) {
  ScratchDir dir;
  const RunResult r = runIceray(dir, screenRun(), "1\n\n280 120\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(": READ(CON)\r\n"), std::string::npos) << r.err;
}

// Ray-path drawings on the 640 x 480 screen: cells of 213 pixels, separators at y = 213 and
// x = 213 and 426.
TEST(IcerayDrawings, SixDrawingsEndTheRunEarly) {
  ScratchDir dir;
  ParFile par = screenRun();
  par.idraw = "1";
  par.nrdraw = "1 2 3 4 5 6";
  const RunResult r = runIceray(dir, par, "\n\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("raytracing analysis"), std::string::npos) << "no question in drawing mode";
  EXPECT_EQ(r.out.find("Number of events"), std::string::npos);
  EXPECT_NE(r.out.find("Stop - Program terminated."), std::string::npos);
  platform::RgbImage img;
  ASSERT_TRUE(platform::readPng((dir / "iceray-2.png").string(), img));
  auto lit = [&](int x, int y) {
    const auto c = img.at(x, y);
    return c.r + c.g + c.b > 0;
  };
  int onSeparators = 0;
  for (int x = 0; x < 640; x += 7) onSeparators += lit(x, 213);
  for (int y = 0; y < 480; y += 7) onSeparators += lit(213, y) + lit(426, y);
  EXPECT_GT(onSeparators, 150) << "the three separator lines are drawn";
  EXPECT_FALSE(lit(100, 212) && lit(100, 214) && lit(101, 212)) << "a thin line, not a block";
}

TEST(IcerayDrawings, FewerThanSixReachableRaysEndNormally) {
  ScratchDir dir;
  ParFile par = screenRun();
  par.idraw = "1";
  par.nray = "50";
  par.nrdraw = "5 10 3 60 70 80";  // 3 is passed already when 10 is done; the run ends normally
  const RunResult r = runIceray(dir, par, "\n\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Stop - Program terminated."), std::string::npos);
  EXPECT_EQ(r.out.find("Number of events"), std::string::npos);
  EXPECT_TRUE(dir.exists("iceray-2.png"));
}

}  // namespace
