#include "platform/png.h"

#include <png.h>

#include <new>

#include "textio/errors.h"
#include "textio/replacement.h"

namespace platform {

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

void noFlush(png_structp) {}

}  // namespace

std::vector<unsigned char> encodePng(const Framebuffer& fb) {
  std::vector<unsigned char> bytes;
  if (!fb.isGraphics()) return bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw std::bad_alloc();
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::bad_alloc();  // libpng fails only for want of memory when writing to memory
  }
  png_set_write_fn(png, &bytes, appendBytes, noFlush);
  const auto w = static_cast<png_uint_32>(fb.width()), h = static_cast<png_uint_32>(fb.height());
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color colours[16];
  for (int i = 0; i < 16; ++i) {
    const Rgb c = toRgb(fb.paletteEntry(i));
    colours[i] = {c.r, c.g, c.b};
  }
  png_set_PLTE(png, info, colours, 16);
  png_write_info(png, info);
  for (png_uint_32 y = 0; y < h; ++y) png_write_row(png, fb.pixels() + static_cast<std::size_t>(y) * w);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

bool writePng(const Framebuffer& fb, const std::string& path) {
  if (!fb.isGraphics()) return false;
  try {
    textio::replaceFileContent(AT_FDCWD, path, encodePng(fb));
  } catch (const textio::detail::TransferError&) {
    return false;
  }
  return true;
}

bool readPng(const std::string& path, RgbImage& image) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  img.format = PNG_FORMAT_RGB;
  image.width = static_cast<int>(img.width);
  image.height = static_cast<int>(img.height);
  image.rgb.assign(PNG_IMAGE_SIZE(img), 0);
  if (!png_image_finish_read(&img, nullptr, image.rgb.data(), 0, nullptr)) {
    png_image_free(&img);
    return false;
  }
  return true;
}

}  // namespace platform
