// libpng writer for sky images with all-or-nothing file replacement.
#include "iceray/render/pngfile.h"

#include <fcntl.h>
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "textio/errors.h"
#include "textio/replacement.h"

namespace iceray::render {

namespace {

struct PngError {
  char message[256] = "";
};

void onError(png_structp png, png_const_charp msg) {
  auto* e = static_cast<PngError*>(png_get_error_ptr(png));
  std::snprintf(e->message, sizeof e->message, "%s", msg);
  png_longjmp(png, 1);
}
void onWarning(png_structp, png_const_charp) {}

// Encodes the image into an open file; false with a message on a libpng error. Kept free of C++
// objects with destructors, since a libpng error returns here by longjmp.
bool encode(std::FILE* f, std::int32_t width, std::int32_t height, int depth, const std::uint8_t* rows,
            std::size_t rowBytes, const std::vector<PngText>* text, PngError* err) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, err, onError, onWarning);
  if (!png) {
    std::snprintf(err->message, sizeof err->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (!err->message[0]) std::snprintf(err->message, sizeof err->message, "out of memory");
    return false;
  }
  png_init_io(png, f);
  // A rendered sky is noisy: the adaptive filter search and zlib's default effort cost several
  // times the ray tracing's share of a second at 1024 x 1024 and save a few per cent of the size.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (depth == 8) {
    png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  } else {
    png_set_gAMA_fixed(png, info, PNG_GAMMA_LINEAR);
    png_set_cHRM_fixed(png, info, 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000);
  }
  if (text != nullptr && !text->empty()) {
    png_text entries[8];
    int n = 0;
    for (const PngText& t : *text) {
      if (n == 8) break;
      entries[n].compression = PNG_TEXT_COMPRESSION_NONE;
      entries[n].key = const_cast<char*>(t.key.c_str());
      entries[n].text = const_cast<char*>(t.value.c_str());
      entries[n].text_length = t.value.size();
      entries[n].itxt_length = 0;
      entries[n].lang = nullptr;
      entries[n].lang_key = nullptr;
      ++n;
    }
    png_set_text(png, info, entries, n);
  }
  png_write_info(png, info);
  if (depth == 16) png_set_swap(png);  // samples are in host order; PNG stores them big-endian
  for (std::int32_t y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rows + static_cast<std::size_t>(y) * rowBytes));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

namespace {

// Encodes into memory (a stream of open_memstream); empty on an encoding error.
std::vector<std::uint8_t> encodeToMemory(std::int32_t width, std::int32_t height, int depth, const std::uint8_t* rows,
                                         std::size_t expectedBytes, std::size_t givenBytes,
                                         const std::vector<PngText>& text) {
  if (width < 1 || height < 1 || givenBytes != expectedBytes) return {};
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* f = ::open_memstream(&data, &size);
  if (!f) return {};
  PngError err;
  const bool ok = encode(f, width, height, depth, rows, expectedBytes / static_cast<std::size_t>(height), &text, &err);
  const bool closed = std::fclose(f) == 0;
  std::vector<std::uint8_t> out;
  if (ok && closed) out.assign(reinterpret_cast<std::uint8_t*>(data), reinterpret_cast<std::uint8_t*>(data) + size);
  std::free(data);
  return out;
}

}  // namespace

std::vector<std::uint8_t> encodeSrgbPng(std::int32_t width, std::int32_t height, const std::vector<std::uint8_t>& rgb,
                                        const std::vector<PngText>& text) {
  const std::size_t expected = 3 * static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
  return encodeToMemory(width, height, 8, rgb.data(), expected, rgb.size(), text);
}

std::vector<std::uint8_t> encodeLinearPng(std::int32_t width, std::int32_t height, const std::vector<std::uint16_t>& rgb,
                                          const std::vector<PngText>& text) {
  const std::size_t samples = 3 * static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
  return encodeToMemory(width, height, 16, reinterpret_cast<const std::uint8_t*>(rgb.data()), 2 * samples,
                        2 * rgb.size(), text);
}

WriteResult writeWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  try {
    textio::replaceFileContent(AT_FDCWD, path, std::span<const unsigned char>(bytes.data(), bytes.size()));
  } catch (const textio::detail::TransferError& e) {
    return {false, "cannot write " + path + ": " + std::strerror(e.osError != 0 ? e.osError : EIO)};
  }
  return {true, ""};
}

WriteResult writeSrgbPng(const std::string& path, std::int32_t width, std::int32_t height,
                         const std::vector<std::uint8_t>& rgb, const std::vector<PngText>& text) {
  const std::vector<std::uint8_t> bytes = encodeSrgbPng(width, height, rgb, text);
  if (bytes.empty()) return {false, "cannot encode " + path};
  return writeWholeFile(path, bytes);
}

WriteResult writeLinearPng(const std::string& path, std::int32_t width, std::int32_t height,
                           const std::vector<std::uint16_t>& rgb, const std::vector<PngText>& text) {
  const std::vector<std::uint8_t> bytes = encodeLinearPng(width, height, rgb, text);
  if (bytes.empty()) return {false, "cannot encode " + path};
  return writeWholeFile(path, bytes);
}

}  // namespace iceray::render
