// PNG output of sky images: round trips through libpng, and failures that leave no file behind.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>

#include "blackbox/run_program.h"
#include "iceray/render/pngfile.h"
#include "platform/png.h"
#include "render/png_read.h"

namespace {

using namespace iceray::render;

std::vector<std::uint8_t> pattern8(int w, int h) {
  std::vector<std::uint8_t> v(3 * static_cast<std::size_t>(w * h));
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>((i * 37 + i / 7) & 0xff);
  return v;
}

std::vector<std::string> entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PngFile, EightBitRoundTrip) {
  blackbox::ScratchDir dir;
  const auto rgb = pattern8(17, 5);
  const std::string path = (dir / "sky.png").string();
  const WriteResult r = writeSrgbPng(path, 17, 5, rgb, {{"Software", "iceray"}});
  ASSERT_TRUE(r.ok) << r.message;
  platform::RgbImage back;
  ASSERT_TRUE(platform::readPng(path, back));
  EXPECT_EQ(back.width, 17);
  EXPECT_EQ(back.height, 5);
  EXPECT_EQ(back.rgb, rgb);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"sky.png"});  // no temporary file left
}

TEST(PngFile, SixteenBitLinearRoundTrip) {
  blackbox::ScratchDir dir;
  std::vector<std::uint16_t> rgb(3 * 9 * 4);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint16_t>(i * 1823 + 1);
  rgb[0] = 65535;
  const std::string path = (dir / "linear.png").string();
  ASSERT_TRUE(writeLinearPng(path, 9, 4, rgb).ok);
  icetest::Png16 back;
  ASSERT_TRUE(icetest::readPng16(path, back));
  EXPECT_EQ(back.width, 9);
  EXPECT_EQ(back.height, 4);
  EXPECT_EQ(back.rgb, rgb);
  EXPECT_NEAR(back.gamma, 1.0, 1e-5);
}

TEST(PngFile, ReplacesAnExistingFileWhole) {
  blackbox::ScratchDir dir;
  dir.write("sky.png", std::string(100000, 'x'));
  const auto rgb = pattern8(4, 4);
  ASSERT_TRUE(writeSrgbPng((dir / "sky.png").string(), 4, 4, rgb).ok);
  platform::RgbImage back;
  ASSERT_TRUE(platform::readPng((dir / "sky.png").string(), back));
  EXPECT_EQ(back.rgb, rgb);
  EXPECT_LT(std::filesystem::file_size(dir / "sky.png"), 1000u);
}

TEST(PngFile, FailuresAreReportedAndLeaveNothing) {
  blackbox::ScratchDir dir;
  const auto rgb = pattern8(4, 4);
  // A directory that does not exist.
  const std::string missing = (dir / "no/such/dir/sky.png").string();
  WriteResult r = writeSrgbPng(missing, 4, 4, rgb);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("no/such/dir"), std::string::npos) << r.message;
  // A directory in the file's place: the rename fails, the temporary file goes.
  std::filesystem::create_directory(dir / "taken.png");
  r = writeSrgbPng((dir / "taken.png").string(), 4, 4, rgb);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("taken.png"), std::string::npos) << r.message;
  EXPECT_TRUE(std::filesystem::is_directory(dir / "taken.png"));
  // Data that does not fit the size, and an empty image.
  EXPECT_FALSE(writeSrgbPng((dir / "short.png").string(), 5, 4, rgb).ok);
  EXPECT_FALSE(writeSrgbPng((dir / "empty.png").string(), 0, 0, {}).ok);
  EXPECT_FALSE(writeLinearPng((dir / "short16.png").string(), 2, 2, std::vector<std::uint16_t>(5)).ok);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"taken.png"});
}

}  // namespace
