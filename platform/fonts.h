// Font files for graphics text: registering bitmap font files (read through FreeType, so the
// Windows FON/FNT format and the other bitmap formats FreeType knows), selecting one of their
// strikes by an option text, and drawing text in the selected strike onto the framebuffer.
//
// Option text: blank-separated options; t'name' the typeface (case does not matter), hN the
// character height in pixels (the strike's cell height), b best fit (the strike of the nearest
// height, the lower one on a tie, when no strike has the height asked for). A height must be given
// and be at least 1; an option letter that is not known makes the option text unselectable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framebuffer.h"

namespace platform {

// One selected strike, its glyphs rendered once for the 256 byte values.
class BitmapFont {
 public:
  int height() const { return height_; }
  int ascent() const { return ascent_; }
  int advance(unsigned char c) const { return glyphs_[c].advance; }
  int width(std::string_view text) const;
  // Draws the text with the upper left corner of its first cell at (x, y), in the current colour
  // (transparent background); returns the x after the last character.
  int draw(Framebuffer& fb, int x, int y, std::string_view text) const;
  const std::string& family() const { return family_; }

 private:
  friend class FontRegistry;
  struct Glyph {
    int advance = 0;  // pixels to the next character
    int left = 0, top = 0, cols = 0, rows = 0;  // bitmap placement inside the cell
    std::size_t offset = 0;                     // first byte in bits_
  };
  std::string family_;
  int height_ = 0, ascent_ = 0;
  Glyph glyphs_[256];
  std::vector<std::uint8_t> bits_;  // one byte per pixel
};

// A strike found in a registered file.
struct StrikeInfo {
  std::string family;
  int height = 0;
  int faceIndex = 0;
};

class FontRegistry {
 public:
  FontRegistry();
  ~FontRegistry();
  FontRegistry(const FontRegistry&) = delete;
  FontRegistry& operator=(const FontRegistry&) = delete;

  // Registers a font file; false when it cannot be read or FreeType does not take it as a font.
  // A file may be registered more than once; every registration counts until releaseAll.
  bool registerFile(const std::string& path);
  // Selects a strike of the registered files by option text; false (the selection unchanged)
  // when the text is invalid or no registered strike fits it.
  bool select(std::string_view options);
  // Releases every registered file and the selection.
  void releaseAll();

  // The selected strike, or null.
  const BitmapFont* current() const { return current_.get(); }
  // The strikes of all registrations, in registration order.
  std::vector<StrikeInfo> strikes() const;
  int registrations() const { return static_cast<int>(files_.size()); }

 private:
  struct File;
  struct Library;
  std::unique_ptr<Library> lib_;
  std::vector<std::unique_ptr<File>> files_;
  std::unique_ptr<BitmapFont> current_;
};

// Lists the strikes of a font file (for tools and tests); empty when it is no font file.
std::vector<StrikeInfo> listStrikes(const std::string& path);

}  // namespace platform
