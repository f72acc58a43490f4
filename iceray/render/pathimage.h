// The image by path (--image-paths): the sky image with the light of the brightest paths each in
// a hue of its own and all other light grey, and a legend of those paths and their shares of the
// halo light drawn into its top left corner. The rays are counted per pixel in total (a grey
// SkyImage, which also gives the solid angles and the exposure mask) and, for up to
// kImageClasses classes (slots, which the film chooses), in tiles of 16 x 16 pixels allocated as a
// class first reaches them: at most kImageClasses images' worth of memory, in practice the tiles
// the classes reach. Its bytes depend on the rays and their classes only, never on the order of
// the adds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "iceray/render/develop.h"
#include "iceray/render/skyimage.h"

namespace iceray::render {

class PathImage {
 public:
  static constexpr std::int32_t kImageClasses = 32;
  static constexpr std::int32_t kMaxHues = 12;
  static constexpr std::int32_t kTile = 16;

  explicit PathImage(const ImageGeometry& g);

  // A ray of the class in slot cls (-1: a class without a slot) in pixel.
  void add(std::int32_t cls, std::int32_t pixel);
  void setSolidAngles(std::vector<double> omega) { total_.setSolidAngles(std::move(omega)); }

  std::uint64_t rays() const { return total_.rays(); }
  // Rays of class cls in the image (0 beyond kImageClasses).
  std::uint64_t classRays(std::int32_t cls) const;

  // The halo light: the rays more than kHaloFromDeg from the sun (the light that passed through
  // parallel faces undeviated is spread over the sun's disc and its pixels: the sun's, not a
  // halo's), in all and per class. Counted once, before brightest and develop.
  static constexpr double kHaloFromDeg = 1.0;
  void countHaloLight(const DevelopOptions& opt);
  std::uint64_t haloRays() const { return haloRays_; }
  std::uint64_t classHaloRays(std::int32_t cls) const;
  // The classes with the most halo light, at most k (ties: the lower class number).
  std::vector<std::int32_t> brightest(std::int32_t k) const;

  // The developed image: classes `shown` in the hues of the palette, in order, the rest grey, and
  // the legend: labels[i] beside hue i with its share of the halo light, then "other paths".
  Developed develop(const std::vector<std::int32_t>& shown, const std::vector<std::string>& labels,
                    const DevelopOptions& opt) const;

  // The palette's colour i (linear sRGB, luminance 1).
  static Vec3 hue(std::int32_t i);

 private:
  std::uint32_t countAt(std::int32_t cls, std::int32_t pixel) const;

  SkyImage total_;
  std::int32_t tilesX_, tilesY_;
  std::vector<std::vector<std::int32_t>> tileOf_;  // per class: tile index into tiles_, or -1
  std::vector<std::uint32_t> tiles_;               // kTile * kTile counts each
  std::vector<std::uint64_t> classRays_;
  std::vector<std::uint64_t> classHalo_;
  std::uint64_t haloRays_ = 0;
};

// Draws text into an 8-bit RGB image (width w) with the built-in 8x16 character set, each glyph
// pixel a scale x scale square, its top left corner at (x, y).
void drawText(std::vector<std::uint8_t>& rgb, std::int32_t w, std::int32_t h, std::int32_t x, std::int32_t y,
              const std::string& text, std::int32_t scale, const std::uint8_t colour[3]);

}  // namespace iceray::render
