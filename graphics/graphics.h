// The graphics routines shared by both programs: graphics mode, points, lines, rectangles, line
// patterns, fonts and text on the graphics screen, over the virtual display of platform/.
// Coordinates are screen pixels, x to the right and y downwards from the top left corner; the
// routines pass the low 16 bits of their integer arguments to the display.
//
// While graphics mode is active (begingraphics or beginega until endgraphics) the console is
// mirrored on the screen through the text layer's hooks: console output and the echo of every line
// read are drawn at the text cursor. Before every console read the screen is written to
// <program>-<n>.png in the text layer's directory (n = 1, 2, ... per run), replacing an old file
// only when complete; a snapshot that cannot be written is a WRITE report. With a desktop display a live
// window shows the screen while it is drawn; console lines are then read from std::cin or typed
// into the window and ended with Enter (so the TextIO should read std::cin, as the programs do).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "textio/textio.h"

namespace graphics {

// The 20-character option text loadfont selects the font with: t'helv'h, the height with I2
// (a blank and the digit below 10, two asterisks when it does not fit), b, and nine blanks.
std::string fontOptionText(std::int32_t ih);

class Graphics {
 public:
  // io: the text layer whose console is mirrored on the screen while graphics mode is active.
  // program: the name the PNG snapshots carry ("iceray" gives iceray-1.png, iceray-2.png, ...).
  Graphics(textio::TextIO& io, std::string program);
  ~Graphics();
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;

  void begingraphics(std::int32_t& ixmax, std::int32_t& iymax, std::int32_t& ncols, std::int32_t& nrows);
  void endgraphics();
  void waitclear();
  void drawpoint(std::int32_t ix, std::int32_t iy);  // the hot path: one pixel, a counter, no call out
  void loadfont(std::int32_t ih);
  // Where loadfont looks for helvb.fon, first found wins; by default only the current directory.
  void setFontFiles(std::vector<std::string> files);
  void drawtext(std::int32_t ix, std::int32_t iy, const textio::Text<100>& text);
  void linestyle(std::int32_t k);
  void polyline(const std::int32_t* ix, const std::int32_t* iy, std::int32_t n);
  void drawline(std::int32_t ix1, std::int32_t iy1, std::int32_t ix2, std::int32_t iy2);
  void drawrect(std::int32_t ix1, std::int32_t iy1, std::int32_t ix2, std::int32_t iy2, std::int32_t ifill);
  void centertext(std::int32_t& iy, const textio::Text<200>& text);
  void pencolor(std::int32_t ic);
  void beginega(std::int32_t& ixmax, std::int32_t& iymax, std::int32_t inv);
  void palettecolor(const std::int32_t irgb[3], std::int32_t ic);

  // Platform services used directly by the viewing-area dialog.
  std::int32_t textwidth(std::string_view text);           // pixel width in the current font
  std::int32_t fontheight();                               // pixel height of the current font
  void settextwindow(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2);
  void settextposition(std::int32_t row, std::int32_t col);  // 1-based, inside the text window

  // For tests and tools: graphics mode active, and the colour index of a pixel (-1 off screen).
  bool active() const;
  int pixel(int x, int y) const;
  // Writes the screen as it stands to a PNG file.
  void snapshot(const std::string& path) const;
  // The colour value of palette entry ic (0x00BBGGRR, six bits a component).
  std::uint32_t palette(std::int32_t ic) const;
  // Number of snapshots written at pauses so far (the last one is <program>-<count>.png).
  int snapshots() const;
  // Current drawing state: colour, line mask and position.
  std::int32_t currentcolor() const;
  std::uint16_t currentmask() const;
  std::int32_t currentx() const;
  std::int32_t currenty() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace graphics
