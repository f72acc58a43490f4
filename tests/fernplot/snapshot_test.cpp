// End to end through the screen snapshots: the real binary runs a figure of the test's own, and
// the PNG files written at the two pauses show the title screen and exactly the plotted points.
#include <gtest/gtest.h>
#include <png.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "blackbox/run_program.h"

namespace {

const std::string kBinary = ICEHALO_FERNPLOT_BIN;

struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  unsigned colour(int x, int y) const {
    const auto* p = &rgb[static_cast<std::size_t>((y * width + x) * 3)];
    return (unsigned{p[0]} << 16) | (unsigned{p[1]} << 8) | p[2];
  }
  unsigned background() const {
    std::map<unsigned, int> counts;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) ++counts[colour(x, y)];
    return std::max_element(counts.begin(), counts.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })->first;
  }
  std::set<std::pair<int, int>> lit() const {
    const unsigned bg = background();
    std::set<std::pair<int, int>> points;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (colour(x, y) != bg) points.insert({x, y});
    return points;
  }
};

Image readPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Image out;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  return out;
}

const std::string kOneMap =
    "one map, p = 1\n0123456789abcdefSnapshot test\n\n0\n"
    "Halbierung\n1 50\n1 0 1 0\n a b c d e f p\n0.5 0 0 0.5 0.5 0.5 1.0\n";

TEST(FernplotSnapshot, OneMapFigureLightsExactlyItsOrbit) {
  blackbox::ScratchDir dir;
  dir.copyFrom(std::string(ICEHALO_SOURCE_DIR) + "/examples/helvb.fon", "helvb.fon");
  dir.write("fernplot.par", kOneMap);
  const auto run = blackbox::run(kBinary, dir, "1\n\n\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const Image figure = readPng((dir / "fernplot-2.png").string());
  ASSERT_EQ(figure.width, 640);
  ASSERT_EQ(figure.height, 480);
  // x = y = 1 - 2^-n after step n: INT(639·x) across, 479 - INT(479·y) down; the first point too.
  const std::set<std::pair<int, int>> expected = {{319, 240}, {479, 120}, {559, 60}, {599, 30}, {619, 15},
                                                  {629, 8},   {634, 4},   {636, 2},  {637, 1},  {638, 1}};
  EXPECT_EQ(figure.lit(), expected);
}

TEST(FernplotSnapshot, TitleScreenShowsCaptionCreditAndPointCount) {
  blackbox::ScratchDir dir;
  dir.copyFrom(std::string(ICEHALO_SOURCE_DIR) + "/examples/helvb.fon", "helvb.fon");
  dir.write("fernplot.par", kOneMap);
  ASSERT_EQ(blackbox::run(kBinary, dir, "1\n\n\n").status, 0);
  const Image title = readPng((dir / "fernplot-1.png").string());
  ASSERT_EQ(title.width, 640);
  int caption = 0, count = 0, credit = 0;
  for (const auto& [x, y] : title.lit()) {
    // Rows from the drawing positions: caption at 479/3 = 159, count at 239, credit at 449.
    caption += y >= 120 && y < 215;
    count += y >= 215 && y < 280;
    credit += y >= 420;
  }
  EXPECT_GT(caption, 50);
  EXPECT_GT(count, 30);
  EXPECT_GT(credit, 30);
}

}  // namespace
