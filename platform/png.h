// PNG files of the screen: the snapshots written at every pause of a graphics run, and a reader
// for checking them (8-bit RGB out, whatever the file's colour type).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/framebuffer.h"

namespace platform {

// The framebuffer as an 8-bit palette PNG with the 16 current palette colours: the bytes of the
// file, empty when there is no graphics screen.
std::vector<unsigned char> encodePng(const Framebuffer& fb);

// Writes encodePng(fb) to path, replacing an old file only when the new one is complete. Returns
// false when the file cannot be written (or there is no graphics screen).
bool writePng(const Framebuffer& fb, const std::string& path);

struct RgbImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // 3 bytes per pixel, row after row
  Rgb at(int x, int y) const {
    const std::size_t i = 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x));
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};
// Reads any PNG as 8-bit RGB; false when the file is missing or no PNG.
bool readPng(const std::string& path, RgbImage& image);

}  // namespace platform
