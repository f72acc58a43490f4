/*
 * Turns bitmap font files into ready-to-draw glyphs. Registering reads a file into memory, has
 * FreeType list its strikes and keeps both; selecting parses the option text, scans those strikes
 * for the best match, opens a face again from the kept bytes and renders 256 glyphs into one flat
 * array of pixels. Drawing and measuring use that array alone, so no FreeType face stays open
 * between calls. The selection is replaced only as the last step, which is why a failed select
 * leaves the old font in place.
 */
#include "platform/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_WINFONTS_H

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

namespace platform {

// Holds the FreeType instance. A failed start leaves ft null; registerFile then refuses every
// file, so files_ stays empty.
struct FontRegistry::Library {
  FT_Library ft = nullptr;
  Library() {
    if (FT_Init_FreeType(&ft)) ft = nullptr;
  }
  ~Library() {
    if (ft) FT_Done_FreeType(ft);
  }
};

struct FontRegistry::File {
  // Registering the same file again shares the bytes of the earlier registration.
  std::shared_ptr<const std::vector<FT_Byte>> data;
  const std::vector<FT_Byte>& bytes() const { return *data; }
  struct Strike {
    StrikeInfo info;
    int sizeIndex = 0;
  };
  std::vector<Strike> strikes;
};

namespace {

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts keep bytes above 127 from reaching tolower as negative values.
bool equalNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

struct Options {
  std::string typeface;
  int height = 0;
  bool bestFit = false;
};

// Parses the option text; nullopt when it holds anything not understood or no usable height.
std::optional<Options> parseOptions(std::string_view text) {
  Options o;
  bool haveHeight = false;
  std::size_t i = 0;
  // Skips blanks, then reads digits; false when there are none. The loop stops once v reaches
  // 100000, so the largest result is 999999. A digit left over, as the last one of h1000000, goes
  // back to the main loop and makes the whole text invalid.
  auto number = [&](int& out) {
    while (i < text.size() && text[i] == ' ') ++i;
    const std::size_t start = i;
    long v = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && v < 100000) v = v * 10 + (text[i++] - '0');
    out = static_cast<int>(v);
    return i > start;
  };
  // Options need no blanks between them: t'helv'h16b gives typeface helv, height 16 and best fit.
  // A repeated option overwrites the earlier value.
  while (i < text.size()) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i++])));
    switch (c) {
      case ' ': break;
      case 't': {
        // The quote must follow the letter directly, and a missing closing quote invalidates the
        // text.
        if (i >= text.size() || text[i] != '\'') return std::nullopt;
        const std::size_t end = text.find('\'', i + 1);
        if (end == std::string_view::npos) return std::nullopt;
        o.typeface = std::string(text.substr(i + 1, end - i - 1));
        i = end + 1;
        break;
      }
      case 'h':
        if (!number(o.height)) return std::nullopt;
        haveHeight = true;
        break;
      case 'w': {  // a width is accepted and not used: the strikes are proportional
        int ignored = 0;
        if (!number(ignored)) return std::nullopt;
        break;
      }
      case 'b': o.bestFit = true; break;
      case 'f': case 'p': case 'r': case 'v': break;  // pitch and raster/vector preferences
      default: return std::nullopt;
    }
  }
  if (!haveHeight || o.height < 1) return std::nullopt;
  return o;
}

// Windows fonts report the full cell height in their own header. The call fails for other formats,
// which then use the height FreeType lists for the size.
int strikeHeight(FT_Face face, int sizeIndex) {
  FT_WinFNT_HeaderRec header;
  if (FT_Get_WinFNT_Header(face, &header) == 0) return header.pixel_height;
  return face->available_sizes[sizeIndex].height;
}

}  // namespace

FontRegistry::FontRegistry() : lib_(std::make_unique<Library>()) {}
// Defined here because the header only declares Library and File, and unique_ptr needs the
// complete types to delete them.
FontRegistry::~FontRegistry() = default;

bool FontRegistry::registerFile(const std::string& path) {
  if (!lib_->ft) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  auto file = std::make_unique<File>();
  auto bytes = std::make_shared<std::vector<FT_Byte>>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Identical contents reuse the bytes and the strike list without asking FreeType again, but
  // still add an entry, so the registration count and strikes() include the file each time.
  for (const auto& f : files_)
    if (*f->data == *bytes) {
      file->data = f->data;
      file->strikes = f->strikes;
      files_.push_back(std::move(file));
      return true;
    }
  // FreeType does not copy a memory font, so the bytes must stay put for as long as a face opened
  // on them.
  file->data = std::move(bytes);
  const std::vector<FT_Byte>& data = file->bytes();
  FT_Face probe = nullptr;
  // Face index -1 only tests the format and yields the number of faces. On failure files_ has not
  // been touched.
  if (FT_New_Memory_Face(lib_->ft, data.data(), static_cast<FT_Long>(data.size()), -1, &probe)) return false;
  const FT_Long faces = probe->num_faces;
  FT_Done_Face(probe);
  for (FT_Long i = 0; i < faces; ++i) {
    FT_Face face = nullptr;
    // A face that does not open is skipped and the others still count. A file can therefore
    // register successfully and yet offer no strikes.
    if (FT_New_Memory_Face(lib_->ft, data.data(), static_cast<FT_Long>(data.size()), i, &face)) continue;
    for (int s = 0; s < face->num_fixed_sizes; ++s)
      file->strikes.push_back({{face->family_name ? face->family_name : "", strikeHeight(face, s), static_cast<int>(i)}, s});
    FT_Done_Face(face);
  }
  files_.push_back(std::move(file));
  return true;
}

std::vector<StrikeInfo> FontRegistry::strikes() const {
  std::vector<StrikeInfo> out;
  for (const auto& f : files_)
    for (const auto& s : f->strikes) out.push_back(s.info);
  return out;
}

void FontRegistry::releaseAll() {
  current_.reset();
  files_.clear();
}

bool FontRegistry::select(std::string_view options) {
  const auto o = parseOptions(options);
  if (!o) return false;
  const File* bestFile = nullptr;
  const File::Strike* best = nullptr;
  int bestDistance = INT_MAX;
  for (const auto& f : files_)
    for (const auto& s : f->strikes) {
      if (!o->typeface.empty() && !equalNoCase(o->typeface, s.info.family)) continue;
      const int d = std::abs(s.info.height - o->height);
      if (d != 0 && !o->bestFit) continue;
      // The first match always beats INT_MAX, so best is set before the tie test reads it. With
      // heights 16 and 12 and h14 b, both are 2 away and 12 wins. On equal heights the earlier
      // registration stays.
      if (d < bestDistance || (d == bestDistance && s.info.height < best->info.height)) {
        bestDistance = d;
        best = &s;
        bestFile = f.get();
      }
    }
  if (!best) return false;

  FT_Face face = nullptr;
  if (FT_New_Memory_Face(lib_->ft, bestFile->bytes().data(), static_cast<FT_Long>(bestFile->bytes().size()),
                         best->info.faceIndex, &face))
    return false;
  // The size must be selected before the metrics and glyphs below are read, since they belong to
  // the active size.
  if (FT_Select_Size(face, best->sizeIndex)) {
    FT_Done_Face(face);
    return false;
  }
  // A .FNT strike's character map has no encoding FreeType knows, so it is not chosen by itself.
  if (!face->charmap && face->num_charmaps > 0) FT_Set_Charmap(face, face->charmaps[0]);
  auto font = std::make_unique<BitmapFont>();
  font->family_ = best->info.family;
  font->height_ = best->info.height;
  FT_WinFNT_HeaderRec header;
  // Distance from the top of the cell to the baseline. FreeType's metrics are in 1/64 pixel, hence
  // the shift.
  font->ascent_ = FT_Get_WinFNT_Header(face, &header) == 0 ? header.ascent
                                                            : static_cast<int>(face->size->metrics.ascender >> 6);
  for (int c = 0; c < 256; ++c) {
    BitmapFont::Glyph& g = font->glyphs_[c];
    const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(c));
    // A glyph that fails to load keeps its zero fields: it takes no width and draw skips it. A
    // byte without a glyph has index 0 and gets the font's missing-glyph image.
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO)) continue;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    // Rounds 1/64 pixels to whole ones: 544 (8.5 pixels) plus 32, shifted by 6, gives 9.
    g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    g.left = slot->bitmap_left;
    // bitmap_top counts upwards from the baseline, top downwards from the cell's upper edge:
    // ascent 13 and bitmap_top 10 give 3.
    g.top = font->ascent_ - slot->bitmap_top;
    g.cols = static_cast<int>(bm.width);
    g.rows = static_cast<int>(bm.rows);
    g.offset = font->bits_.size();
    for (int r = 0; r < g.rows; ++r) {
      const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(r) * bm.pitch;
      for (int x = 0; x < g.cols; ++x) {
        // Monochrome rows pack eight pixels to a byte, leftmost in the high bit: x = 10 tests 0x20
        // in byte 1. Other modes are read as one level per byte, on from 128.
        const bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x >> 3] & (0x80 >> (x & 7))) != 0 : row[x] >= 128;
        font->bits_.push_back(on ? 1 : 0);
      }
    }
  }
  FT_Done_Face(face);
  // Frees the previous font, so a pointer obtained earlier from current() is no longer valid.
  current_ = std::move(font);
  return true;
}

// Adds up the same advances draw steps by, so draw returns x plus this width.
int BitmapFont::width(std::string_view text) const {
  int w = 0;
  for (const char c : text) w += glyphs_[static_cast<unsigned char>(c)].advance;
  return w;
}

int BitmapFont::draw(Framebuffer& fb, int x, int y, std::string_view text) const {
  for (const char ch : text) {
    const Glyph& g = glyphs_[static_cast<unsigned char>(ch)];
    if (g.rows > 0) fb.drawMask(x + g.left, y + g.top, bits_.data() + g.offset, g.cols, g.rows);
    x += g.advance;
  }
  return x;
}

std::vector<StrikeInfo> listStrikes(const std::string& path) {
  FontRegistry registry;
  if (!registry.registerFile(path)) return {};
  return registry.strikes();
}

}  // namespace platform
