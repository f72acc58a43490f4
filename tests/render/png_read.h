// Reading back an RGB PNG with libpng, for the tests of the sky images: 16-bit (the linear image)
// or 8-bit (the picture).
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace icetest {

struct Png16 {
  int width = 0, height = 0;
  double gamma = 0.0;  // the file's gAMA, 0 when it has none
  std::vector<std::uint16_t> rgb;  // samples in host order, row after row (0-255 from an 8-bit file)
  double at(int x, int y, int c) const { return rgb[3 * (static_cast<std::size_t>(y) * width + x) + c]; }
};

// False when the file cannot be read or is not RGB of `bits` (8 or 16) a sample.
inline bool readPngRgb(const std::string& path, Png16& img, int bits) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  img.width = static_cast<int>(png_get_image_width(png, info));
  img.height = static_cast<int>(png_get_image_height(png, info));
  img.gamma = 0.0;
  png_get_gAMA(png, info, &img.gamma);
  const bool ok = png_get_bit_depth(png, info) == bits && png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB;
  if (ok) {
    // PNG stores 16-bit samples big-endian; they are assembled here rather than swapped by libpng.
    const std::size_t n = 3 * static_cast<std::size_t>(img.width), bytes = bits == 16 ? 2 : 1;
    img.rgb.assign(n * static_cast<std::size_t>(img.height), 0);
    std::vector<std::uint8_t> row(bytes * n);
    for (int y = 0; y < img.height; ++y) {
      png_read_row(png, row.data(), nullptr);
      for (std::size_t i = 0; i < n; ++i)
        img.rgb[static_cast<std::size_t>(y) * n + i] =
            bytes == 2 ? static_cast<std::uint16_t>(row[2 * i] << 8 | row[2 * i + 1]) : row[i];
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return ok;
}

inline bool readPng16(const std::string& path, Png16& img) { return readPngRgb(path, img, 16); }
// An 8-bit picture, its samples 0-255 in the same struct.
inline bool readPng8(const std::string& path, Png16& img) { return readPngRgb(path, img, 8); }

// The "FullScale" text of a linear image (rays per steradian at 65535); 0 when the file cannot be
// read or names none.
inline double readPngFullScale(const std::string& path) {
  volatile double v = 0;  // volatile: set between setjmp and a possible longjmp
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_read_info(png, info);
    png_textp text = nullptr;
    const int n = png_get_text(png, info, &text, nullptr);
    for (int i = 0; i < n; ++i)
      if (std::string(text[i].key) == "FullScale") v = std::atof(text[i].text);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return v;
}

}  // namespace icetest
