#include "platform/winfon.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace platform {

namespace {

// Little-endian byte buffer with patchable fields.
struct Bytes {
  std::vector<std::uint8_t> b;
  std::size_t size() const { return b.size(); }
  void u8(unsigned v) { b.push_back(static_cast<std::uint8_t>(v)); }
  void u16(unsigned v) {
    u8(v & 0xFF);
    u8(v >> 8 & 0xFF);
  }
  void u32(std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void str(const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
  void zeros(std::size_t n) { b.insert(b.end(), n, 0); }
  void padTo(std::size_t n) {
    if (b.size() < n) zeros(n - b.size());
  }
  void put16(std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8 & 0xFF);
  }
  void put32(std::size_t at, std::uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  }
};

constexpr std::size_t kHeaderV2 = 118, kHeaderV3 = 148;
constexpr unsigned kAlignShift = 4;  // resources start on 16-byte boundaries

int columnBytes(int width) { return (width + 7) / 8; }

// Glyph bitmap in the .FNT order: one column of 8 pixels after the other, each top to bottom.
void appendGlyphBits(Bytes& out, const FntGlyph& g, int height) {
  for (int col = 0; col < columnBytes(g.width); ++col)
    for (int row = 0; row < height; ++row) {
      unsigned byte = 0;
      for (int bit = 0; bit < 8; ++bit) {
        const int x = col * 8 + bit;
        if (x < g.width && g.pixels[static_cast<std::size_t>(row * g.width + x)]) byte |= 0x80u >> bit;
      }
      out.u8(byte);
    }
}

std::vector<std::uint8_t> buildFntVersion(const FontFamily& family, const FntStrike& s, bool v3) {
  const int count = s.lastChar - s.firstChar + 1;
  if (count <= 0 || static_cast<int>(s.glyphs.size()) != count) throw std::invalid_argument("glyph count");
  const std::size_t header = v3 ? kHeaderV3 : kHeaderV2;
  const std::size_t entry = v3 ? 6 : 4;
  const std::size_t tableEnd = header + entry * static_cast<std::size_t>(count + 1);

  // Bitmaps first, to know their offsets; the extra table entry (the absolute space) reuses the
  // break character's bitmap.
  Bytes bits;
  std::vector<std::size_t> offsets;
  int maxWidth = 0, rowBytes = 0;
  for (const FntGlyph& g : s.glyphs) {
    offsets.push_back(tableEnd + bits.size());
    appendGlyphBits(bits, g, s.pixelHeight);
    maxWidth = std::max(maxWidth, g.width);
    rowBytes += columnBytes(g.width);
  }
  const auto glyphAt = [&](int code) { return static_cast<std::size_t>(std::clamp(code - s.firstChar, 0, count - 1)); };
  const std::size_t breakIndex = glyphAt(s.breakChar);
  const int avgWidth = s.glyphs[glyphAt('x')].width;

  Bytes f;
  f.u16(v3 ? 0x300 : 0x200);
  f.u32(0);  // size, patched below
  std::string copyright = family.copyright.substr(0, 60);
  f.str(copyright);
  f.zeros(60 - copyright.size());
  f.u16(0);  // raster font
  const int emHeight = s.pixelHeight - s.internalLeading;
  f.u16(static_cast<unsigned>((emHeight * 72 + family.resolution / 2) / family.resolution));  // points
  f.u16(static_cast<unsigned>(family.resolution));
  f.u16(static_cast<unsigned>(family.resolution));
  f.u16(static_cast<unsigned>(s.ascent));
  f.u16(static_cast<unsigned>(s.internalLeading));
  f.u16(0);  // external leading
  f.u8(family.italic ? 1 : 0);
  f.u8(0);  // underline
  f.u8(0);  // strike-out
  f.u16(static_cast<unsigned>(family.weight));
  f.u8(0);     // ANSI character set
  f.u16(0);    // pixel width 0: proportional
  f.u16(static_cast<unsigned>(s.pixelHeight));
  f.u8(0x21);  // swiss family; low bit set = variable pitch
  f.u16(static_cast<unsigned>(avgWidth));
  f.u16(static_cast<unsigned>(maxWidth));
  f.u8(static_cast<unsigned>(s.firstChar));
  f.u8(static_cast<unsigned>(s.lastChar));
  f.u8(static_cast<unsigned>(glyphAt(s.defaultChar)));
  f.u8(static_cast<unsigned>(breakIndex));
  f.u16(static_cast<unsigned>((rowBytes + 1) & ~1));
  f.u32(0);  // no device name
  const std::size_t faceField = f.size();
  f.u32(0);  // face name offset, patched below
  f.u32(0);  // bits pointer (set by the loader in memory)
  f.u32(static_cast<std::uint32_t>(tableEnd));
  f.u8(0);
  if (v3) {
    f.u32(0x0002);  // DFF_PROPORTIONAL
    f.u16(0);
    f.u16(0);
    f.u16(0);
    f.u32(0);  // no colour table
    f.zeros(16);
  }
  for (int i = 0; i <= count; ++i) {
    const std::size_t g = i < count ? static_cast<std::size_t>(i) : breakIndex;
    f.u16(static_cast<unsigned>(s.glyphs[g].width));
    if (v3)
      f.u32(static_cast<std::uint32_t>(offsets[g]));
    else
      f.u16(static_cast<unsigned>(offsets[g]));
  }
  f.b.insert(f.b.end(), bits.b.begin(), bits.b.end());
  f.put32(faceField, static_cast<std::uint32_t>(f.size()));
  f.str(family.faceName);
  f.u8(0);
  f.put32(2, static_cast<std::uint32_t>(f.size()));
  if (!v3 && f.size() > 0xFFFF) throw std::length_error("strike too large for version 2");
  return f.b;
}

}  // namespace

std::vector<std::uint8_t> buildFnt(const FontFamily& family, const FntStrike& strike) {
  try {
    return buildFntVersion(family, strike, false);
  } catch (const std::length_error&) {
    return buildFntVersion(family, strike, true);
  }
}

std::vector<std::uint8_t> buildFon(const FontFamily& family) {
  std::vector<std::vector<std::uint8_t>> fonts;
  for (const FntStrike& s : family.strikes) fonts.push_back(buildFnt(family, s));
  const std::size_t n = fonts.size();

  // FONTDIR: the count, then per font its ordinal, the header up to the face offset, four reserved
  // bytes, an empty device name and the face name.
  Bytes dir;
  dir.u16(static_cast<unsigned>(n));
  for (std::size_t i = 0; i < n; ++i) {
    dir.u16(static_cast<unsigned>(i + 1));
    dir.b.insert(dir.b.end(), fonts[i].begin(), fonts[i].begin() + 109);
    dir.u32(0);
    dir.u8(0);
    dir.str(family.faceName);
    dir.u8(0);
  }

  // The MZ stub: a DOS program that says what the file is and ends.
  Bytes out;
  const std::string message = "This is a font library, not a program.\r\n$";
  const std::uint8_t code[] = {0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09, 0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21};
  const std::size_t stubEnd = 0x40 + sizeof code + message.size();
  const std::size_t ne = (stubEnd + 15) & ~std::size_t{15};
  out.str("MZ");
  out.u16(static_cast<unsigned>(stubEnd % 512));
  out.u16(static_cast<unsigned>((stubEnd + 511) / 512));
  out.u16(0);       // relocations
  out.u16(4);       // header paragraphs
  out.u16(0);       // minimum extra paragraphs
  out.u16(0xFFFF);  // maximum extra paragraphs
  out.u16(0);       // SS
  out.u16(0xB8);    // SP
  out.u16(0);       // checksum
  out.u16(0);       // IP
  out.u16(0);       // CS
  out.u16(0x40);    // relocation table offset
  out.u16(0);       // overlay
  out.padTo(0x3C);
  out.u32(static_cast<std::uint32_t>(ne));
  out.b.insert(out.b.end(), std::begin(code), std::end(code));
  out.str(message);
  out.padTo(ne);

  // The NE header and its tables; offsets are relative to the header unless said otherwise.
  Bytes t;  // tables after the 64-byte header
  const std::size_t resourceTable = 0x40;
  t.u16(kAlignShift);
  t.u16(0x8007);  // RT_FONTDIR
  t.u16(1);
  t.u32(0);
  const std::size_t dirEntry = t.size();
  t.zeros(12);
  t.u16(0x8008);  // RT_FONT
  t.u16(static_cast<unsigned>(n));
  t.u32(0);
  const std::size_t fontEntries = t.size();
  t.zeros(12 * n);
  t.u16(0);  // end of resource types
  const std::size_t dirName = t.size();
  t.u8(7);
  t.str("FONTDIR");
  t.u8(0);  // end of resource names
  const std::size_t residentNames = t.size();
  t.u8(static_cast<unsigned>(family.moduleName.size()));
  t.str(family.moduleName);
  t.u16(0);
  t.u8(0);
  const std::size_t moduleRefs = t.size();
  const std::size_t importedNames = t.size();
  t.u8(0);
  const std::size_t entryTable = t.size();
  t.u16(0);
  const std::size_t nonResident = t.size();
  std::string description = "FONTRES 100,96,96 : " + family.faceName;
  for (std::size_t i = 0; i < n; ++i)
    description += (i ? ", " : " ") + std::to_string(family.strikes[i].pixelHeight);
  description = description.substr(0, 255);
  t.u8(static_cast<unsigned>(description.size()));
  t.str(description);
  t.u16(0);
  t.u8(0);
  const std::size_t nonResidentSize = t.size() - nonResident;

  // Resource data after the tables, each aligned, lengths in alignment units rounded up.
  const std::size_t unit = std::size_t{1} << kAlignShift;
  auto align = [&](std::size_t v) { return (v + unit - 1) & ~(unit - 1); };
  std::size_t at = align(ne + resourceTable + t.size());
  auto entryFor = [&](std::size_t field, std::size_t length, unsigned flags, unsigned id) {
    t.put16(field, static_cast<unsigned>(at >> kAlignShift));
    t.put16(field + 2, static_cast<unsigned>(align(length) >> kAlignShift));
    t.put16(field + 4, flags);
    t.put16(field + 6, id);
    const std::size_t start = at;
    at = align(at + length);
    return start;
  };
  const std::size_t dirAt = entryFor(dirEntry, dir.size(), 0x0C50, static_cast<unsigned>(resourceTable + dirName));
  std::vector<std::size_t> fontAt;
  for (std::size_t i = 0; i < n; ++i)
    fontAt.push_back(entryFor(fontEntries + 12 * i, fonts[i].size(), 0x1C30, 0x8000u | static_cast<unsigned>(i + 1)));
  if ((at >> kAlignShift) > 0xFFFF) throw std::length_error("font file too large");

  Bytes h;
  h.str("NE");
  h.u8(5);   // linker version
  h.u8(10);  // linker revision
  h.u16(static_cast<unsigned>(resourceTable + entryTable));
  h.u16(2);
  h.u32(0);       // checksum
  h.u16(0x8300);  // library module, windowed
  h.u16(0);       // automatic data segment
  h.u16(0);       // heap
  h.u16(0);       // stack
  h.u32(0);       // CS:IP
  h.u32(0);       // SS:SP
  h.u16(0);       // segments
  h.u16(0);       // module references
  h.u16(static_cast<unsigned>(nonResidentSize));
  h.u16(static_cast<unsigned>(resourceTable));  // segment table (empty)
  h.u16(static_cast<unsigned>(resourceTable));
  h.u16(static_cast<unsigned>(resourceTable + residentNames));
  h.u16(static_cast<unsigned>(resourceTable + moduleRefs));
  h.u16(static_cast<unsigned>(resourceTable + importedNames));
  h.u32(static_cast<std::uint32_t>(ne + resourceTable + nonResident));  // absolute
  h.u16(0);  // movable entry points
  h.u16(kAlignShift);
  h.u16(static_cast<unsigned>(n + 1));  // resource segments
  h.u8(2);                              // Windows
  h.u8(0);
  h.u16(0);
  h.u16(0);
  h.u16(0);
  h.u16(0x0300);  // Windows 3.0
  out.b.insert(out.b.end(), h.b.begin(), h.b.end());
  out.b.insert(out.b.end(), t.b.begin(), t.b.end());
  out.padTo(dirAt);
  out.b.insert(out.b.end(), dir.b.begin(), dir.b.end());
  for (std::size_t i = 0; i < n; ++i) {
    out.padTo(fontAt[i]);
    out.b.insert(out.b.end(), fonts[i].begin(), fonts[i].end());
  }
  out.padTo(at);
  return out.b;
}

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace platform
