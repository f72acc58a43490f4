// libpng writer for sky images with all-or-nothing file replacement.
#include "iceray/render/pngfile.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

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

// The file-creation mask, read without changing it (umask() would, for every thread at once).
mode_t processUmask() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "Umask:") {
      unsigned mask = 022;
      status >> std::oct >> mask;
      return static_cast<mode_t>(mask);
    }
  }
  return 022;
}

std::string systemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

WriteResult writeAtomically(const std::string& path, std::int32_t width, std::int32_t height, int depth,
                            const std::uint8_t* rows, std::size_t expectedBytes, std::size_t givenBytes,
                            const std::vector<PngText>& text) {
  if (width < 1 || height < 1) return {false, "empty image"};
  if (givenBytes != expectedBytes) return {false, "image data does not match its size"};
  const std::filesystem::path target(path);
  const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::string name(1, '.');
  name.append(target.filename().string()).append(".XXXXXX");
  std::string tmp = (dir / name).string();
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return {false, systemError("cannot create a file in", dir.string())};
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return {false, systemError("cannot write", tmp)};
  }
  PngError err;
  const std::size_t rowBytes = expectedBytes / static_cast<std::size_t>(height);
  bool ok = encode(f, width, height, depth, rows, rowBytes, &text, &err);
  std::string message;
  if (!ok) message.append("cannot encode ").append(path).append(": ").append(err.message);
  if (ok && (std::fflush(f) != 0 || ::fsync(::fileno(f)) != 0)) {
    ok = false;
    message = systemError("cannot write", path);
  }
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    message = systemError("cannot write", path);
  }
  // mkstemp makes the file private; an image is as readable as any other output.
  if (ok) ::chmod(tmp.c_str(), 0666 & ~processUmask());
  if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    message = systemError("cannot replace", path);
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return {false, message};
  }
  return {true, ""};
}

}  // namespace

WriteResult writeSrgbPng(const std::string& path, std::int32_t width, std::int32_t height,
                         const std::vector<std::uint8_t>& rgb, const std::vector<PngText>& text) {
  const std::size_t expected = 3 * static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
  return writeAtomically(path, width, height, 8, rgb.data(), expected, rgb.size(), text);
}

WriteResult writeLinearPng(const std::string& path, std::int32_t width, std::int32_t height,
                           const std::vector<std::uint16_t>& rgb, const std::vector<PngText>& text) {
  const std::size_t samples = 3 * static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
  return writeAtomically(path, width, height, 16, reinterpret_cast<const std::uint8_t*>(rgb.data()), 2 * samples,
                         2 * rgb.size(), text);
}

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

}  // namespace iceray::render
