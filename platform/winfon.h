// Writing Windows bitmap font files: .FNT raster strikes (version 2, or 3 when a strike outgrows
// 16-bit offsets) packed as FONT resources, with their FONTDIR, into a .FON file (an MZ stub and a
// 16-bit NE module with a resource table). Used by the font generator (tools/mkfont.cpp) and by the
// tests, which build small fonts of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct FntGlyph {
  int width = 0;                     // cell width = advance, pixels
  std::vector<std::uint8_t> pixels;  // width x strike height bytes, row after row, non-zero = ink
};

struct FntStrike {
  int pixelHeight = 0;  // cell height
  int ascent = 0;       // baseline, pixels from the top of the cell
  int internalLeading = 0;
  int firstChar = 32, lastChar = 255;
  int defaultChar = '?', breakChar = ' ';  // character codes (stored relative to firstChar)
  std::vector<FntGlyph> glyphs;            // lastChar - firstChar + 1 glyphs
};

struct FontFamily {
  std::string faceName;    // e.g. "Helv"
  std::string moduleName;  // the NE module name, e.g. "HELVB"
  std::string copyright;   // up to 60 characters
  int weight = 400;        // 400 normal, 700 bold
  bool italic = false;
  int resolution = 96;     // dots per inch the point sizes refer to
  std::vector<FntStrike> strikes;
};

// One strike as a .FNT file image.
std::vector<std::uint8_t> buildFnt(const FontFamily& family, const FntStrike& strike);
// The whole family as a .FON file image (one FONT resource per strike).
std::vector<std::uint8_t> buildFon(const FontFamily& family);
bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace platform
