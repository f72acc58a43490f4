// The six bundled figures of examples/fernplot.par: read the way the program reads them, each must
// pass the file checks, stay entirely on the 640x480 screen with a margin, and fill it well.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fernplot/ifs.h"
#include "fernplot/parfile.h"

namespace fernplot {
namespace {

const std::string kExample = std::string(ICEHALO_SOURCE_DIR) + "/examples/fernplot.par";
const char* const kCaptions[] = {"Koch-Kurve", "Farn", "Birke", "Eiche", "Kiefer", "Test: Sierpinski-Dreieck"};

struct Loaded {
  std::int16_t iseed = 0;
  Figure fig;
};

Loaded load(std::int32_t ifig) {
  std::istringstream in;
  std::ostringstream out, err;
  textio::TextIO io(in, out, err);
  ParFile par(io);
  par.open(kExample);
  textio::Text<71> headline;
  par.readHeadline(headline);
  Loaded l;
  par.readSeed(l.iseed);
  par.skipFigures(ifig);
  par.readFigure(ifig, l.fig);
  par.close();
  return l;
}

TEST(BundledFigures, HeadlineFitsItsColumns) {
  std::ifstream f(kExample);
  std::string line;
  std::getline(f, line);
  std::getline(f, line);
  EXPECT_LE(line.size(), 16u + 71u);
  EXPECT_GT(line.size(), 16u);
}

class BundledFigure : public ::testing::TestWithParam<int> {};

TEST_P(BundledFigure, StaysOnTheScreenAndFillsIt) {
  const int ifig = GetParam();
  const Loaded l = load(ifig);
  EXPECT_EQ(l.fig.caption.trimmed(), kCaptions[ifig - 1]);
  ASSERT_GT(l.fig.npoint, 0);

  constexpr int kW = 640, kH = 480, kMargin = 8;
  const ScreenMapping screen(l.fig, kW - 1, kH - 1);
  graphics::Random random;
  std::vector<bool> lit(kW * kH, false);
  int offScreen = 0, left = kW, right = -1, top = kH, bottom = -1;
  double x = 0, y = 0;
  for (std::int32_t i = 0; i < l.fig.npoint; ++i) {
    applyMap(l.fig, chooseMap(l.fig, random.uniform(l.iseed)), x, y);
    const int ix = screen.ix(x), iy = screen.iy(y);
    if (ix < 0 || ix >= kW || iy < 0 || iy >= kH) {
      ++offScreen;
      continue;
    }
    lit[static_cast<std::size_t>(iy * kW + ix)] = true;
    left = std::min(left, ix), right = std::max(right, ix);
    top = std::min(top, iy), bottom = std::max(bottom, iy);
  }
  EXPECT_EQ(offScreen, 0);
  EXPECT_GE(left, kMargin);
  EXPECT_LE(right, kW - 1 - kMargin);
  EXPECT_GE(top, kMargin);
  EXPECT_LE(bottom, kH - 1 - kMargin);
  // Fills the screen in at least one direction (the shapes keep their proportions).
  const bool wide = right - left + 1 >= kW * 8 / 10;
  const bool tall = bottom - top + 1 >= kH * 8 / 10;
  EXPECT_TRUE(wide || tall) << "box " << left << ".." << right << " x " << top << ".." << bottom;
  // A picture, not a few dots: the thinnest figure (the Koch curve) lights a few thousand pixels.
  EXPECT_GE(std::count(lit.begin(), lit.end(), true), 2000);
}

INSTANTIATE_TEST_SUITE_P(AllSix, BundledFigure, ::testing::Range(1, 7));

}  // namespace
}  // namespace fernplot
