// Black-box screen runs of iceray: the snapshots written at each pause, the chart's boundary circle
// and colour legend where they belong, and the run going on without the font file.
#include <gtest/gtest.h>

#include <string>

#include "blackbox/run_program.h"
#include "iceray/par_file.h"
#include "platform/png.h"

namespace {

using blackbox::ScratchDir;
using icetest::ParFile;

ParFile legendRun() {
  ParFile par;
  par.ips = "0";
  par.nray = "2000";
  par.icolmod = "1";
  par.wclass = "1 0 1 0 0 0 0 0 0 0 0";  // classes 1 and 3: two legend lines
  par.bounds = "1.4 -1.4 1 -1";           // vmax = 1: the boundary circle has a radius of 239.5 pixels
  return par;
}

bool lit(const platform::RgbImage& img, int x, int y) {
  const auto c = img.at(x, y);
  return c.r + c.g + c.b > 0;
}

TEST(IcerayScreen, ChartSnapshotShowsBoundaryCircleAndLegend) {
  ScratchDir dir;
  dir.write("iceray.par", legendRun().text());
  dir.copyFrom(std::string(ICEHALO_SOURCE_DIR) + "/examples/helvb.fon", "helvb.fon");
  const auto r = blackbox::run(ICEHALO_ICERAY_BIN, dir, "0\n\n\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("nicht gefunden"), std::string::npos);
  // Pause 1: the title screen; pause 2: the finished chart at the end of the run.
  ASSERT_TRUE(dir.exists("iceray-1.png"));
  ASSERT_TRUE(dir.exists("iceray-2.png"));
  EXPECT_FALSE(dir.exists("iceray-3.png"));
  platform::RgbImage img;
  ASSERT_TRUE(platform::readPng((dir / "iceray-2.png").string(), img));
  ASSERT_EQ(img.width, 640);
  ASSERT_EQ(img.height, 480);
  // Legend swatches right of the chart: class 1 in blue at y 5..15, class 3 in cyan at y 20..30.
  const auto blue = img.at(629, 10), cyan = img.at(629, 25);
  EXPECT_TRUE(blue.b > 0 && blue.r == 0 && blue.g == 0) << int(blue.r) << "," << int(blue.g) << "," << int(blue.b);
  EXPECT_TRUE(cyan.b > 0 && cyan.g > 0 && cyan.r == 0);
  EXPECT_FALSE(lit(img, 629, 40)) << "no third legend line";
  // The boundary circle, 239.5 pixels around the centre (319.5, 239.5): its point at 0 degrees and
  // the two next to 90 degrees, in the top row.
  EXPECT_TRUE(lit(img, 559, 239));
  int top = 0;
  for (int x = 310; x <= 330; ++x) top += lit(img, x, 0);
  EXPECT_GE(top, 2);
}

TEST(IcerayScreen, MissingFontGivesTheMessageAndTheRunGoesOn) {
  ScratchDir dir;
  dir.write("iceray.par", legendRun().text());
  const auto r = blackbox::run(ICEHALO_ICERAY_BIN, dir, "0\n\n\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("helvb.fon nicht gefunden!"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Number of events"), std::string::npos);
  EXPECT_TRUE(dir.exists("iceray-2.png"));
}

}  // namespace
