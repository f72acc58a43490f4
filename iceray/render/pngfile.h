// PNG files of sky images, through libpng: 8-bit sRGB for viewing, 16-bit linear for further
// processing. A file appears complete or not at all: it is written through the text layer's
// replacement files (a temporary beside the target, renamed over it when complete).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace iceray::render {

struct WriteResult {
  bool ok = false;
  std::string message;  // why the file was not written
};

// Writes bytes as the whole file at path (relative to the current directory), complete or not at all.
WriteResult writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

struct PngText {
  std::string key, value;
};

// 8-bit RGB (3 bytes per pixel, row after row), tagged sRGB.
WriteResult writeSrgbPng(const std::string& path, std::int32_t width, std::int32_t height,
                         const std::vector<std::uint8_t>& rgb, const std::vector<PngText>& text = {});
// 16-bit RGB (3 samples per pixel), tagged linear (gamma 1.0) with the sRGB primaries.
WriteResult writeLinearPng(const std::string& path, std::int32_t width, std::int32_t height,
                           const std::vector<std::uint16_t>& rgb, const std::vector<PngText>& text = {});

// The same files encoded in memory, for a caller that writes them itself (the program writes its
// outputs through the text layer, whose reports name the file); empty on an encoding error.
std::vector<std::uint8_t> encodeSrgbPng(std::int32_t width, std::int32_t height, const std::vector<std::uint8_t>& rgb,
                                        const std::vector<PngText>& text = {});
std::vector<std::uint8_t> encodeLinearPng(std::int32_t width, std::int32_t height, const std::vector<std::uint16_t>& rgb,
                                          const std::vector<PngText>& text = {});

}  // namespace iceray::render
