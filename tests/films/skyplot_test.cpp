// The sky chart pipeline: projection, clipping, scaling, the PostScript dot records and the grid.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "iceray/films/chart/postscript.h"
#include "iceray/films/chart/skyplot.h"
#include "iceray/iceray_fixture.h"

namespace {

using icetest::IcerayFixture;

// PostScript mode on a 270 x 190 mm drawing area with unit 9 open, view centred on a sun at 20 deg.
struct ChartFixture : IcerayFixture {
  // The bounds give u and v the same scale: 270 / (2 * 270/190) and 190 / 2 are both 95 mm per
  // chart unit. The elevation is set before setViewAngles so that the call sees it.
  ChartFixture() {
    auto& s = p->s;
    s.viewst.ips = 1;
    s.screen.ixmax = 270;
    s.screen.iymax = 190;
    s.viewst.vmax = 1.0f;
    s.viewst.vmin = -1.0f;
    s.viewst.umax = 1.0f * 270.0f / 190.0f;
    s.viewst.umin = -s.viewst.umax;
    s.projst.iproj = 1;
    s.projst.velev = 20.0f;
    iceray::setViewAngles(p->chart);
    io.open(iceray::kPsUnit, "chart.ps", textio::OpenMode::OpenOrCreate);
  }
  // Closes the unit before reading so that buffered records reach the file; call it once, after
  // the last plot.
  std::string records() {
    io.close(iceray::kPsUnit);
    return dir.read("chart.ps");
  }
  static int count(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
  }
  // Propagation direction at angular distance `off` (degrees) above the sun centre.
  void plotAbove(float offDeg) {
    const float e = (20.0f + offDeg) / p->s.consts.raddeg;
    // Light travels away from the point it is seen at, hence the negative z: 22 degrees off gives
    // e = 42 degrees and d = (0, 0.743, -0.669).
    const float d[3] = {0.0f, std::cos(e), -std::sin(e)};
    iceray::plotdir(p->chart, d);
  }
};

TEST(PostScriptPoint, ChartCentreRecord) {
  ChartFixture f;
  // The middle of the 270 x 190 area lands on the middle of an A4 page, 210 x 297 mm.
  iceray::writePostscriptPoint(f.p->chart, 135.0f, 95.0f);
  EXPECT_EQ(f.records(), " 105.00 148.50 M\r\n");
}

TEST(PostScriptTitle, EscapesParenthesesAndBackslashes) {
  EXPECT_EQ(iceray::escapePostscriptString("a(b)c\\d"), "a\\(b\\)c\\\\d");
  EXPECT_EQ(iceray::escapePostscriptString("plain"), "plain");
}

TEST(SkyPlot, CentralSunRayLeavesNoMark) {
  ChartFixture f;
  // A plotuv call at (0, 0) does leave a dot, so plotdir is what drops this ray.
  f.plotAbove(0.0f);
  EXPECT_EQ(f.records(), "");
}

TEST(SkyPlot, PointAboveTheSunIsAboveTheCentre) {
  ChartFixture f;
  f.plotAbove(22.0f);
  const std::string r = f.records();
  // Guards the fixed seven-character fields read below; std::stof throws on an empty string.
  ASSERT_EQ(ChartFixture::count(r), 1);
  // Equidistant: 22 deg is rho = 22/90 chart units; page x = py + 10 = 95 - rho*95 + 10.
  const float pagex = std::stof(r.substr(0, 7));
  const float pagey = std::stof(r.substr(7, 7));
  // Higher in the sky means a smaller page x: 95 - 23.22 + 10 = 81.78.
  EXPECT_NEAR(pagex, 95.0f - 22.0f / 90.0f * 95.0f + 10.0f, 0.02f);
  EXPECT_NEAR(pagey, 148.5f, 0.02f);
}

TEST(SkyPlot, DirectionBehindTheViewLeavesNoMark) {
  ChartFixture f;
  f.plotAbove(180.0f);
  EXPECT_EQ(f.records(), "");
}

TEST(SkyPlot, GnomonicCutsOffBeyondEightyNineAndAHalfDegrees) {
  ChartFixture f;
  f.p->s.projst.iproj = 0;
  // Gnomonic distance is the tangent, and tan 89 degrees = 57.3 needs this wide area to be kept.
  f.p->s.viewst.vmax = 100.0f;
  f.p->s.viewst.vmin = -100.0f;
  f.p->s.viewst.umax = 100.0f;
  f.p->s.viewst.umin = -100.0f;
  f.plotAbove(89.5f);
  f.plotAbove(89.0f);
  const std::string r = f.records();
  ASSERT_EQ(ChartFixture::count(r), 1) << r;
}

TEST(SkyPlot, PointsOnTheBoundsAreMarkedAndOutsideAreNot) {
  ChartFixture f;
  auto& s = f.p->s;
  // The first two lie exactly on a bound and count as inside; 1.0001 exceeds vmax = 1 and -1.5 is
  // below umin = -1.42.
  const float cases[][2] = {{s.viewst.umax, 0.0f}, {0.0f, s.viewst.vmin}, {0.0f, 1.0001f}, {-1.5f, 0.0f}};
  for (const auto& c : cases) {
    s.rayst.uplot = c[0];
    s.rayst.vplot = c[1];
    iceray::plotuv(f.p->chart);
  }
  EXPECT_EQ(ChartFixture::count(f.records()), 2);
}

TEST(SkyPlot, AsymmetricAreaKeepsTheCentreInTheMiddle) {
  ChartFixture f;
  auto& s = f.p->s;
  // The v range is now 0 to 1 with its middle at 0.5, yet v = 0 must still print at the page
  // centre.
  s.viewst.vmin = 0.0f;
  s.rayst.uplot = 0.0f;
  s.rayst.vplot = 0.0f;
  iceray::plotuv(f.p->chart);
  EXPECT_EQ(f.records(), " 105.00 148.50 M\r\n");
}

TEST(SkyGrid, BoundaryCircleHasTwoHundredPointsOnTheUnitCircle) {
  ChartFixture f;
  auto& s = f.p->s;
  s.viewst.vmax = 2.0f;
  s.viewst.vmin = -2.0f;
  s.viewst.umax = 2.0f;
  s.viewst.umin = -2.0f;
  iceray::skygrid(f.p->chart, 0, 0);
  const std::string r = f.records();
  ASSERT_EQ(ChartFixture::count(r), 200);
  // Radius 1 chart unit is 190/2/2 = 47.5 mm around the centre (105, 148.5).
  for (std::size_t pos = 0; pos < r.size(); pos = r.find('\n', pos) + 1) {
    // Each record starts just after a newline, and the final newline brings pos to r.size(),
    // ending the loop.
    const float x = std::stof(r.substr(pos, 7)) - 105.0f, y = std::stof(r.substr(pos + 7, 7)) - 148.5f;
    // Two printed decimals shift a radius by less than 0.01, within the tolerance.
    EXPECT_NEAR(std::sqrt(x * x + y * y), 47.5f, 0.02f);
  }
}

}  // namespace
