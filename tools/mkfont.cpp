// Generates the bitmap font file helvb.fon: the bold face "Helv" as Windows FON strikes of every
// pixel height from 8 to 40, rasterised with FreeType from a libre Helvetica-like bold outline face
// (GNU FreeFont FreeSansBold by default; see examples/helvb.fon.LICENSE).
//
// usage: mkfont [--source FONT] [--out FILE] [--face NAME] [--heights MIN MAX] [--preview PNG]
//
// Each strike is a cell of the given height: the largest em size whose ASCII characters and
// lower-case German letters fit the cell above and below the baseline, the spare rows on top
// (internal leading). A glyph that would still stick out (accented capitals) is rendered at the
// largest smaller em size at which it fits. Glyphs are
// hinted and rendered monochrome; a glyph's cell is its rounded advance, widened where the ink
// would stick out. Character codes are Windows-1252 (ANSI).
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fonts.h"
#include "platform/framebuffer.h"
#include "platform/png.h"
#include "platform/winfon.h"

namespace {

// Windows-1252 code points of the bytes 0x80..0x9F (0 = unassigned).
constexpr unsigned kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

unsigned codePoint(int c) { return c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : static_cast<unsigned>(c); }

// Light hinting (vertical only) and grey rendering cut at a fixed coverage keep the bold strokes
// their weight at small sizes, where monochrome hinting thins them.
constexpr FT_Int32 kLoad = FT_LOAD_TARGET_LIGHT;
constexpr int kInkThreshold = 100;  // of 255

bool ink(const FT_Bitmap& bm, int x, int y) {
  return bm.buffer[static_cast<std::ptrdiff_t>(y) * bm.pitch + x] >= kInkThreshold;
}

struct Extent {
  int above = 0, below = 0;
};

// Rows above and below the baseline that the letters which must fit need at this em size.
Extent measure(FT_Face face, int ppem) {
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem));
  Extent e;
  std::vector<int> codes;
  for (int c = 32; c < 127; ++c) codes.push_back(c);
  for (int c : {0xE4, 0xF6, 0xFC, 0xDF}) codes.push_back(c);
  for (int c : codes) {
    if (FT_Load_Char(face, codePoint(c), kLoad | FT_LOAD_RENDER)) continue;
    const FT_GlyphSlot g = face->glyph;
    if (g->bitmap.rows == 0) continue;
    e.above = std::max(e.above, g->bitmap_top);
    e.below = std::max(e.below, static_cast<int>(g->bitmap.rows) - g->bitmap_top);
  }
  return e;
}

bool fits(FT_GlyphSlot g, int ascent, int height) {
  return g->bitmap.rows == 0 || (g->bitmap_top <= ascent && static_cast<int>(g->bitmap.rows) - g->bitmap_top <= height - ascent);
}

platform::FntStrike makeStrike(FT_Face face, int height) {
  int ppem = height;
  Extent e = measure(face, ppem);
  while (ppem > 1 && e.above + e.below > height) e = measure(face, --ppem);
  platform::FntStrike s;
  s.pixelHeight = height;
  s.ascent = height - e.below;
  s.internalLeading = height - ppem;
  for (int c = s.firstChar; c <= s.lastChar; ++c) {
    platform::FntGlyph glyph;
    const unsigned cp = codePoint(c);
    if (cp == 0 || FT_Load_Char(face, cp, kLoad | FT_LOAD_RENDER)) {
      glyph.width = std::max(1, height / 4);
      glyph.pixels.assign(static_cast<std::size_t>(glyph.width * height), 0);
      s.glyphs.push_back(glyph);
      continue;
    }
    for (int smaller = ppem - 1; smaller > 1 && !fits(face->glyph, s.ascent, height); --smaller) {
      FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(smaller));
      FT_Load_Char(face, cp, kLoad | FT_LOAD_RENDER);
    }
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem));
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    const int advance = static_cast<int>((g->advance.x + 32) >> 6);
    const int left = std::max(0, g->bitmap_left);
    glyph.width = std::max({1, advance, left + static_cast<int>(bm.width)});
    glyph.pixels.assign(static_cast<std::size_t>(glyph.width * height), 0);
    for (int r = 0; r < static_cast<int>(bm.rows); ++r) {
      const int y = s.ascent - g->bitmap_top + r;
      if (y < 0 || y >= height) continue;
      for (int x = 0; x < static_cast<int>(bm.width); ++x)
        if (ink(bm, x, r)) glyph.pixels[static_cast<std::size_t>(y * glyph.width + left + x)] = 1;
    }
    s.glyphs.push_back(glyph);
  }
  return s;
}

// Draws a line of sample text in several strikes of the written file, to look at.
bool preview(const std::string& fon, const std::string& png) {
  platform::Framebuffer fb;
  if (!fb.setMode(platform::VideoMode::Vga16)) return false;
  platform::FontRegistry fonts;
  if (!fonts.registerFile(fon)) return false;
  int y = 2;
  for (int h : {8, 10, 12, 15, 18, 24, 32, 40}) {
    char option[32];
    std::snprintf(option, sizeof option, "t'helv'h%2db", h);
    if (!fonts.select(option)) return false;
    fb.setColour(h == 40 ? 14 : 15);
    fonts.current()->draw(fb, 4, y, "Punkte = 20000  Halo 22\xB0 \xC4\xD6\xDC\xE4\xF6\xFC\xDF");
    y += h + 4;
  }
  return platform::writePng(fb, png);
}

}  // namespace

int main(int argc, char** argv) {
  std::string source = "/usr/share/fonts/truetype/freefont/FreeSansBold.ttf";
  std::string out = "examples/helvb.fon";
  std::string face = "Helv";
  std::string previewPng;
  int minHeight = 8, maxHeight = 40;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--source" && i + 1 < argc) source = argv[++i];
    else if (a == "--out" && i + 1 < argc) out = argv[++i];
    else if (a == "--face" && i + 1 < argc) face = argv[++i];
    else if (a == "--preview" && i + 1 < argc) previewPng = argv[++i];
    else if (a == "--heights" && i + 2 < argc) {
      minHeight = std::atoi(argv[++i]);
      maxHeight = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: mkfont [--source FONT] [--out FILE] [--face NAME] [--heights MIN MAX] [--preview PNG]\n");
      return 2;
    }
  }
  FT_Library lib;
  FT_Face outline;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, source.c_str(), 0, &outline)) {
    std::fprintf(stderr, "mkfont: cannot open %s\n", source.c_str());
    return 1;
  }
  platform::FontFamily family;
  family.faceName = face;
  family.moduleName = "HELVB";
  family.copyright = "GNU FreeFont FreeSansBold bitmaps, GPL-3+ w/ font exception";
  family.weight = 700;
  for (int h = minHeight; h <= maxHeight; ++h) family.strikes.push_back(makeStrike(outline, h));
  FT_Done_Face(outline);
  FT_Done_FreeType(lib);

  if (!platform::writeFile(out, platform::buildFon(family))) {
    std::fprintf(stderr, "mkfont: cannot write %s\n", out.c_str());
    return 1;
  }
  const auto strikes = platform::listStrikes(out);
  std::printf("%s: %zu strikes of %s:", out.c_str(), strikes.size(), strikes.empty() ? "?" : strikes[0].family.c_str());
  for (const auto& s : strikes) std::printf(" %d", s.height);
  std::printf("\n");
  if (static_cast<int>(strikes.size()) != maxHeight - minHeight + 1) {
    std::fprintf(stderr, "mkfont: FreeType does not read back all strikes\n");
    return 1;
  }
  if (!previewPng.empty() && !preview(out, previewPng)) {
    std::fprintf(stderr, "mkfont: preview failed\n");
    return 1;
  }
  return 0;
}
