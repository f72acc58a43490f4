// The iteration of fernplot in-process: the map choice, one step, the conversion to pixels, the
// point-count text and the points plotted on a real graphics screen.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <utility>

#include "fernplot/fernplot.h"
#include "fernplot/ifs.h"

namespace fernplot {
namespace {

Figure figureWith(std::initializer_list<std::array<double, 7>> maps) {
  Figure fig;
  fig.sx = 1.0;
  fig.sy = 1.0;
  for (const auto& m : maps) {
    const auto k = static_cast<std::size_t>(fig.nmap++);
    fig.a[k] = m[0], fig.b[k] = m[1], fig.c[k] = m[2], fig.d[k] = m[3];
    fig.e[k] = m[4], fig.f[k] = m[5], fig.p[k] = m[6];
  }
  return fig;
}

TEST(ChooseMap, SmallestMapWhoseCumulativeProbabilityExceedsR) {
  const Figure fig = figureWith({{0, 0, 0, 0, 0, 0, 0.25}, {0, 0, 0, 0, 0, 0, 0.5},
                                 {0, 0, 0, 0, 0, 0, 0.75}, {0, 0, 0, 0, 0, 0, 1.0}});
  const std::pair<double, int> cases[] = {
      {1.0E-13, 0}, {0.2499, 0}, {0.25, 1},  // p(k) must exceed r: equal goes to the next map
      {0.5, 2},     {0.74, 2},   {0.75, 3}, {32767.0 / 32768.0, 3}};
  for (const auto& [r, k] : cases) EXPECT_EQ(chooseMap(fig, r), k) << "r = " << r;
}

TEST(ApplyMap, NewYUsesTheOldX) {
  // x' = y + 1, y' = x + 10: with the new x, y' would be 13.
  const Figure fig = figureWith({{0, 1, 1, 0, 1, 10, 1.0}});
  double x = 1, y = 2;
  applyMap(fig, 0, x, y);
  EXPECT_EQ(x, 3.0);
  EXPECT_EQ(y, 11.0);
}

TEST(ScreenMapping, ScalesOffsetsAndTruncationTowardZero) {
  Figure fig;
  fig.sx = 0.5, fig.ox = 0.25, fig.sy = 0.5, fig.oy = 0.1;
  const ScreenMapping s(fig, 639, 479);
  EXPECT_EQ(s.ixoff, 159);  // INT(159.75)
  EXPECT_EQ(s.iyoff, 47);   // INT(47.9)
  EXPECT_EQ(s.ix(1.0), 319 + 159);
  EXPECT_EQ(s.ix(-0.001), 0 + 159);   // INT(-0.6) is 0, not -1
  EXPECT_EQ(s.ix(-0.01), -3 + 159);   // INT(-3.195)
  EXPECT_EQ(s.iy(0.5), 479 - 119 - 47);  // y upwards: INT(119.75)
  EXPECT_EQ(s.iy(-0.004), 479 - 0 - 47);
}

TEST(ScreenMapping, PointsFarOffTheScreenStayOffIt) {
  Figure fig;
  fig.sx = 1.0, fig.sy = 1.0;
  const ScreenMapping s(fig, 639, 479);
  // The graphics routines pass the low 16 bits on: those must not land on the screen either.
  for (double v : {1.0E12, -1.0E12, 1.0E300, -1.0E300, 3.0E9, -3.0E9}) {
    const auto low = [](std::int32_t i) { return static_cast<std::int16_t>(i & 0xFFFF); };
    EXPECT_TRUE(low(s.ix(v)) < 0 || low(s.ix(v)) > 639) << v;
    EXPECT_TRUE(low(s.iy(v)) < 0 || low(s.iy(v)) > 479) << v;
  }
  EXPECT_EQ(truncate32(2147483000.5), 0x7FFF7FFF);  // saturated
  EXPECT_EQ(truncate32(-7.9), -7);
}

TEST(PointCountText, NineCharactersThenTheCountInSevenColumns) {
  const std::pair<std::int32_t, std::string> cases[] = {
      {20000, "Punkte =   20000"}, {1, "Punkte =       1"}, {9999999, "Punkte = 9999999"},
      {10000000, "Punkte = *******"}};
  for (const auto& [npoint, start] : cases) {
    const textio::Text<200> text = pointCountText(npoint);
    EXPECT_EQ(text.view(), start + std::string(200 - start.size(), ' ')) << npoint;
  }
}

// A graphics screen in graphics mode, with the console on string streams.
class OnScreen : public ::testing::Test {
 protected:
  OnScreen() : io_(in_, out_, err_), gr_(io_, "fernplot-test") {
    gr_.begingraphics(ixmax_, iymax_, ncols_, nrows_);
  }
  std::set<std::pair<int, int>> lit(int background) const {
    std::set<std::pair<int, int>> points;
    for (int y = 0; y <= iymax_; ++y)
      for (int x = 0; x <= ixmax_; ++x)
        if (gr_.pixel(x, y) != background) points.insert({x, y});
    return points;
  }

  std::istringstream in_{"\n\n\n\n\n\n"};
  std::ostringstream out_, err_;
  textio::TextIO io_;
  graphics::Graphics gr_;
  std::int32_t ixmax_ = 0, iymax_ = 0, ncols_ = 0, nrows_ = 0;
};

TEST_F(OnScreen, OneMapWithProbabilityOneIsAppliedAtEveryStep) {
  // x' = x/2 + 1/2, y' = y/2 + 1/2 from (0, 0): x = y = 1 - 2^-n, exact in binary, so the pixels
  // are known: INT(639·x) across, 479 - INT(479·y) down.
  Figure fig = figureWith({{0.5, 0, 0, 0.5, 0.5, 0.5, 1.0}});
  fig.npoint = 50;
  ASSERT_EQ(ixmax_, 639);
  ASSERT_EQ(iymax_, 479);
  const int background = gr_.pixel(0, ixmax_ / 2);
  graphics::Random random;
  plotFigure(fig, ScreenMapping(fig, ixmax_, iymax_), 0, random, gr_);
  const std::set<std::pair<int, int>> expected = {{319, 240}, {479, 120}, {559, 60}, {599, 30}, {619, 15},
                                                  {629, 8},   {634, 4},   {636, 2},  {637, 1},  {638, 1}};
  EXPECT_EQ(lit(background), expected);
  EXPECT_EQ(random.calls(), 50);  // one random number per point
}

TEST_F(OnScreen, FirstRandomNumberWithSeedZeroChoosesTheMap) {
  // With seed 0 the first number is 38/32768 = 0.00115967; map 1 sends every point to (0.25, 0.25),
  // map 2 to (0.75, 0.75). One point shows which map the first number chose.
  const int background = gr_.pixel(0, 0);
  const std::pair<double, std::pair<int, int>> cases[] = {
      {0.00117, {159, 479 - 119}},           // p(1) above r: map 1
      {38.0 / 32768.0, {479, 479 - 359}},    // p(1) equal to r: not above it, map 2
      {0.00115, {479, 479 - 359}}};          // p(1) below r: map 2
  for (const auto& [p1, pixel] : cases) {
    Figure fig = figureWith({{0, 0, 0, 0, 0.25, 0.25, p1}, {0, 0, 0, 0, 0.75, 0.75, 1.0}});
    fig.npoint = 1;
    graphics::Random random;
    gr_.waitclear();
    plotFigure(fig, ScreenMapping(fig, ixmax_, iymax_), 0, random, gr_);
    EXPECT_EQ(lit(background), (std::set<std::pair<int, int>>{pixel})) << "p(1) = " << p1;
  }
}

}  // namespace
}  // namespace fernplot
