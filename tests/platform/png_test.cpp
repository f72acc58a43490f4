// Snapshots: the PNG holds the screen's size and its colours through the current palette.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/png.h"

namespace platform {
namespace {

std::string tempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("icehalo-" + std::to_string(::getpid()) + "-" + name)).string();
}

TEST(Png, WritesTheScreenWithItsPaletteColours) {
  for (const VideoMode mode : {VideoMode::Vga16, VideoMode::Ega16}) {
    Framebuffer fb;
    ASSERT_TRUE(fb.setMode(mode));
    fb.setColour(12);
    fb.fillRect(10, 20, 19, 29);
    fb.setColour(3);
    fb.setPixel(fb.width() - 1, fb.height() - 1);
    fb.remapPalette(3, 0x3F0000);  // entry 3 becomes pure blue
    const std::string path = tempPath("snap.png");
    ASSERT_TRUE(writePng(fb, path));
    RgbImage img;
    ASSERT_TRUE(readPng(path, img));
    std::filesystem::remove(path);
    EXPECT_EQ(img.width, fb.width());
    EXPECT_EQ(img.height, fb.height());
    EXPECT_EQ(img.at(10, 20), (Rgb{255, 85, 85}));
    EXPECT_EQ(img.at(19, 29), (Rgb{255, 85, 85}));
    EXPECT_EQ(img.at(20, 29), (Rgb{0, 0, 0}));
    EXPECT_EQ(img.at(fb.width() - 1, fb.height() - 1), (Rgb{0, 0, 255}));
  }
}

TEST(Png, FailsWithoutAScreenOrAWritableFile) {
  Framebuffer text;
  EXPECT_FALSE(writePng(text, tempPath("none.png")));
  Framebuffer fb;
  ASSERT_TRUE(fb.setMode(VideoMode::Vga16));
  EXPECT_FALSE(writePng(fb, "/nonexistent-dir/x.png"));
  RgbImage img;
  EXPECT_FALSE(readPng("/nonexistent-dir/x.png", img));
}

TEST(Png, FileHoldsTheEncodedBytesAndReplacesASymlinkInsteadOfFollowingIt) {
  Framebuffer fb;
  ASSERT_TRUE(fb.setMode(VideoMode::Vga16));
  fb.setColour(14);
  fb.fillRect(0, 0, 9, 9);
  const std::vector<unsigned char> bytes = encodePng(fb);
  ASSERT_GT(bytes.size(), 8u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "\x89PNG\r\n\x1a\n");
  const std::string target = tempPath("target"), link = tempPath("link.png");
  { std::ofstream(target) << "keep"; }
  std::filesystem::remove(link);
  std::filesystem::create_symlink(target, link);
  ASSERT_TRUE(writePng(fb, link));
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  std::ifstream in(link, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(file, std::string(bytes.begin(), bytes.end()));
  std::ifstream t(target);
  std::string kept;
  t >> kept;
  EXPECT_EQ(kept, "keep");
  std::filesystem::remove(link);
  std::filesystem::remove(target);
  EXPECT_TRUE(encodePng(Framebuffer()).empty()) << "no screen in text mode";
}

}  // namespace
}  // namespace platform
