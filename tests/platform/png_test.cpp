// Snapshots: the PNG holds the screen's size and its colours through the current palette.
#include <gtest/gtest.h>

#include <filesystem>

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

}  // namespace
}  // namespace platform
