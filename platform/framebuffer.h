// The virtual 16-colour display adapter: three video modes (the start-up text mode, 640x480 and
// 640x350 with 16 colours), an indexed framebuffer with a remappable palette, the drawing state
// (current position, colour, 16-bit line mask) and the drawing operations the graphics routines
// need, clipped to the screen. It also keeps a text window and a text cursor and draws console
// text into that window in the built-in character set of the mode's cell size (charset.h),
// wrapping and scrolling inside the window like a terminal.
//
// Line masks: bit 15 of the mask decides the first pixel of every line, bit 14 the second, and so
// on round the 16 bits. A rectangle outline is one closed path that starts at its upper left corner
// and runs clockwise (top edge, right edge, bottom edge, left edge), each pixel once, the mask
// running on along it. Fills ignore the mask.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

enum class VideoMode : std::uint8_t {
  Text,   // the start-up mode: 80x25 text, no pixels
  Vga16,  // 640x480, 16 colours, 80x30 text cells of 8x16
  Ega16,  // 640x350, 16 colours, 80x25 text cells of 8x14
};

struct ModeInfo {
  int width, height;          // pixels (0 in the text mode)
  int cols, rows;             // text cells
  int cellWidth, cellHeight;  // pixels of one text cell
};
ModeInfo modeInfo(VideoMode mode);

// A palette entry's colour value as the adapter takes it: 0x00BBGGRR, one byte per component of
// which the low six bits count (0..63, the adapter's digital-to-analogue converter levels).
using ColourValue = std::uint32_t;

// The standard 16-colour palette: black, blue, green, cyan, red, magenta, brown, light grey, dark
// grey, light blue, light green, light cyan, light red, light magenta, yellow, white.
extern const std::array<ColourValue, 16> kStandardPalette;

struct Rgb {
  std::uint8_t r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
// The 8-bit screen colour of a colour value.
Rgb toRgb(ColourValue value);

class Framebuffer {
 public:
  Framebuffer();

  // Switches mode: a graphics mode starts cleared with the standard palette, colour 15, the solid
  // mask, position (0, 0), the whole screen as text window and the cursor in its first cell.
  // Returns false when the mode cannot be had (the screen memory cannot be allocated); the
  // adapter is then in the text mode.
  bool setMode(VideoMode mode);
  VideoMode mode() const { return mode_; }
  bool isGraphics() const { return mode_ != VideoMode::Text; }
  const ModeInfo& info() const { return info_; }
  int width() const { return info_.width; }
  int height() const { return info_.height; }

  // Palette: colour indices are taken modulo 16; an index outside 0..15 is ignored by remap.
  void remapPalette(int index, ColourValue value);
  ColourValue paletteEntry(int index) const { return palette_[index & 15]; }
  const std::array<ColourValue, 16>& palette() const { return palette_; }

  void setColour(int colour) { colour_ = static_cast<std::uint8_t>(colour & 15); }
  int colour() const { return colour_; }
  void setLineMask(std::uint16_t mask) { mask_ = mask; }
  std::uint16_t lineMask() const { return mask_; }

  void moveTo(int x, int y) {
    x_ = x;
    y_ = y;
  }
  int x() const { return x_; }
  int y() const { return y_; }

  // Sets one pixel to the current colour (clipped). The hot path of a screen run.
  void setPixel(int x, int y) {
    if (static_cast<unsigned>(x) < static_cast<unsigned>(info_.width) &&
        static_cast<unsigned>(y) < static_cast<unsigned>(info_.height))
      pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(info_.width) + static_cast<std::size_t>(x)] =
          colour_;
  }
  // Colour index of a pixel, -1 off the screen.
  int pixel(int x, int y) const;
  const std::uint8_t* pixels() const { return pixels_.data(); }

  // Line from the current position to (x, y), both ends included, in the current colour and mask;
  // the current position ends at (x, y).
  void lineTo(int x, int y);
  // Rectangle between two opposite corners (any order), both corners included.
  void fillRect(int x1, int y1, int x2, int y2);
  void outlineRect(int x1, int y1, int x2, int y2);
  // Sets every pixel to colour index 0; the text cursor goes to the first cell of the window.
  void clear();

  // Draws a bitmap in the current colour where its bytes are non-zero; zero bytes leave the
  // screen alone. rows x cols bytes, row after row, upper left corner at (x, y).
  void drawMask(int x, int y, const std::uint8_t* mask, int cols, int rows);
  // Draws a glyph of the built-in character set in the current colour (transparent background).
  void drawBuiltinGlyph(int x, int y, unsigned char c);

  // Text window in text cells of the mode, 1-based and inclusive, clamped to the screen; the
  // cursor goes to the window's first cell.
  void setTextWindow(int row1, int col1, int row2, int col2);
  // Cursor position relative to the window (1-based), clamped to the window.
  void setTextPosition(int row, int col);
  int textRow() const { return row_; }
  int textCol() const { return col_; }
  void setTextColour(int colour) { textColour_ = static_cast<std::uint8_t>(colour & 15); }
  // Draws console bytes at the cursor. CR goes to the first column, LF one row down (scrolling the
  // window at its last row), FF clears the window and homes the cursor, BS goes one column left,
  // TAB to the next multiple of 8 columns; BEL and other control bytes draw nothing. A character
  // written in the last column leaves the cursor there; the next printable character first wraps
  // to the next row, as on a terminal.
  void writeConsole(std::string_view bytes);
  // Number of BEL bytes seen by writeConsole (the live window flashes on a new one).
  unsigned bells() const { return bells_; }

  // Makes every following setMode fail, to exercise the unavailable-display path in tests.
  static void simulateUnavailableDisplay(bool on);

 private:
  void plotMasked(int x, int y, unsigned& phase);
  void drawCell(int row, int col, unsigned char c);  // window-relative, 1-based, opaque
  void lineFeed();
  void clearWindow();

  VideoMode mode_ = VideoMode::Text;
  ModeInfo info_{};
  std::vector<std::uint8_t> pixels_;
  std::array<ColourValue, 16> palette_ = kStandardPalette;
  std::uint8_t colour_ = 15;
  std::uint8_t textColour_ = 15;
  std::uint16_t mask_ = 0xFFFF;
  int x_ = 0, y_ = 0;
  // Text window (screen cells, 1-based) and cursor (window-relative, 1-based).
  int winRow1_ = 1, winCol1_ = 1, winRow2_ = 25, winCol2_ = 80;
  int row_ = 1, col_ = 1;
  bool wrapPending_ = false;
  unsigned bells_ = 0;
};

}  // namespace platform
