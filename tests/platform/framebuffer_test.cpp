// Pixel tests of the virtual display: modes, line masks along lines and rectangle outlines, fills,
// clipping, the palette, and console text in the text window (wrapping, scrolling, controls).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/charset.h"
#include "platform/framebuffer.h"

namespace platform {
namespace {

// Gives a test a blank 640 x 480 screen with colour 15, a solid line mask and a text window that
// covers the whole screen.
Framebuffer vga() {
  Framebuffer fb;
  EXPECT_TRUE(fb.setMode(VideoMode::Vga16));
  return fb;
}

// Colour 0 counts as unset. Tests compare the total with the pixels they expect, which shows that
// nothing was drawn elsewhere.
int countSet(const Framebuffer& fb) {
  int n = 0;
  for (int y = 0; y < fb.height(); ++y)
    for (int x = 0; x < fb.width(); ++x) n += fb.pixel(x, y) != 0;
  return n;
}

// Bit 15 belongs to step 0 and the pattern repeats after 16 steps: with 0xF0F0 steps 0 to 3 are
// on, 4 to 7 off, and step 16 is on again. i must not be negative.
bool maskBit(std::uint16_t mask, int i) { return (mask >> (15 - i % 16)) & 1; }

TEST(Modes, ExtentsOfEachMode) {
  struct Case {
    VideoMode mode;
    int width, height, cols, rows, cellHeight;
  };
  // Cells fill the graphics screens exactly: 80 * 8 = 640, 30 * 16 = 480 and 25 * 14 = 350. The
  // text mode has cells but no pixels, hence the zero extents.
  for (const Case& c : {Case{VideoMode::Vga16, 640, 480, 80, 30, 16}, Case{VideoMode::Ega16, 640, 350, 80, 25, 14},
                        Case{VideoMode::Text, 0, 0, 80, 25, 16}}) {
    Framebuffer fb;
    EXPECT_TRUE(fb.setMode(c.mode));
    EXPECT_EQ(fb.width(), c.width);
    EXPECT_EQ(fb.height(), c.height);
    EXPECT_EQ(fb.info().cols, c.cols);
    EXPECT_EQ(fb.info().rows, c.rows);
    EXPECT_EQ(fb.info().cellWidth, 8);
    EXPECT_EQ(fb.info().cellHeight, c.cellHeight);
    EXPECT_EQ(fb.isGraphics(), c.mode != VideoMode::Text);
  }
}

TEST(Modes, SettingAModeResetsTheDrawingState) {
  Framebuffer fb = vga();
  fb.setColour(4);
  fb.setLineMask(0x8888);
  fb.moveTo(100, 100);
  fb.remapPalette(3, 0x010203);
  fb.setPixel(5, 5);
  // The settings checked below were all moved off their defaults first, so one that setMode leaves
  // alone shows up. The pixel must go too, as a mode change blanks the screen.
  ASSERT_TRUE(fb.setMode(VideoMode::Ega16));
  EXPECT_EQ(fb.colour(), 15);
  EXPECT_EQ(fb.lineMask(), 0xFFFF);
  EXPECT_EQ(fb.x(), 0);
  EXPECT_EQ(fb.y(), 0);
  EXPECT_EQ(fb.palette(), kStandardPalette);
  EXPECT_EQ(fb.pixel(5, 5), 0);
}

TEST(Modes, UnavailableDisplayLeavesTheTextMode) {
  Framebuffer fb;
  Framebuffer::simulateUnavailableDisplay(true);
  const bool ok = fb.setMode(VideoMode::Vga16);
  // The switch is static and not tied to this framebuffer, so it is turned back before anything is
  // checked. Left on, it would make later setMode calls fail.
  Framebuffer::simulateUnavailableDisplay(false);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(fb.isGraphics());
  fb.setPixel(0, 0);  // no screen: nothing to draw on, no crash
  EXPECT_EQ(fb.pixel(0, 0), -1);
}

// 0xEAEA and 0x0001 read differently from the two ends, so a mask applied from bit 0 would be
// noticed; 0x5A5A starts with a pixel that is off.
const std::vector<std::uint16_t> kMasks = {0xFFFF, 0xFF00, 0xF0F0, 0xCCCC, 0x8888, 0xEAEA, 0x5A5A, 0x0001};

TEST(LineMask, AppliedPixelByPixelAlongLinesStartingWithBit15) {
  struct Line {
    int x1, y1, x2, y2;
  };
  // Horizontal, vertical, 45 degrees and right to left: the i-th pixel from the start uses bit 15-i.
  for (const Line l : {Line{10, 10, 49, 10}, Line{20, 5, 20, 44}, Line{30, 30, 69, 69}, Line{99, 7, 60, 7}}) {
    for (const std::uint16_t mask : kMasks) {
      Framebuffer fb = vga();
      fb.setColour(2);
      fb.setLineMask(mask);
      fb.moveTo(l.x1, l.y1);
      fb.lineTo(l.x2, l.y2);
      // The longer axis sets the number of pixels, both ends included: 40 for each of the four
      // lines, so the mask runs through two and a half times. sx and sy are the step per pixel,
      // -1, 0 or 1.
      const int n = std::max(std::abs(l.x2 - l.x1), std::abs(l.y2 - l.y1)) + 1;
      const int sx = (l.x2 > l.x1) - (l.x2 < l.x1), sy = (l.y2 > l.y1) - (l.y2 < l.y1);
      int drawn = 0;
      for (int i = 0; i < n; ++i) {
        const int expected = maskBit(mask, i) ? 2 : 0;
        EXPECT_EQ(fb.pixel(l.x1 + i * sx, l.y1 + i * sy), expected) << std::hex << mask << std::dec << " pixel " << i;
        drawn += expected != 0;
      }
      EXPECT_EQ(countSet(fb), drawn) << "nothing off the line";
      EXPECT_EQ(fb.x(), l.x2);
      EXPECT_EQ(fb.y(), l.y2);
    }
  }
}

TEST(LineMask, EveryLineStartsAfreshAtBit15) {
  Framebuffer fb = vga();
  fb.setLineMask(0xF000);
  fb.moveTo(0, 0);
  fb.lineTo(5, 0);  // pixels 0..3 drawn, 4..5 not
  fb.lineTo(5, 5);  // starts again at (5,0): drawn
  EXPECT_EQ(fb.pixel(3, 0), 15);
  EXPECT_EQ(fb.pixel(4, 0), 0);
  // This pixel was step 5 of the first line and off; as step 0 of the second line it is on. Had
  // the pattern run on, it would have been step 6 and still off.
  EXPECT_EQ(fb.pixel(5, 0), 15);
  EXPECT_EQ(fb.pixel(5, 3), 15);
  EXPECT_EQ(fb.pixel(5, 4), 0);
}

TEST(LineMask, ClippedPixelsStillAdvanceThePattern) {
  Framebuffer fb = vga();
  fb.setLineMask(0xF0F0);
  fb.moveTo(-5, 3);
  fb.lineTo(5, 3);  // x = 0 is the 6th pixel: phases 5..7 off, 8..10 on
  // Had the pattern started at the screen edge, x = 0 to 3 would be on instead of 3 to 5.
  for (int x = 0; x <= 5; ++x) EXPECT_EQ(fb.pixel(x, 3), x >= 3 ? 15 : 0) << x;
}

// The closed path of a rectangle outline: clockwise from the upper left corner, each pixel once.
std::vector<std::pair<int, int>> outlinePath(int x1, int y1, int x2, int y2) {
  std::vector<std::pair<int, int>> p;
  // Each side starts one pixel after the corner that the side before it ended on, and the left
  // side stops short of the first corner: from (10, 20) to (30, 40) that is 21 + 20 + 20 + 19 =
  // 80. Both extents must be greater than zero, or pixels repeat.
  for (int x = x1; x <= x2; ++x) p.emplace_back(x, y1);
  for (int y = y1 + 1; y <= y2; ++y) p.emplace_back(x2, y);
  for (int x = x2 - 1; x >= x1; --x) p.emplace_back(x, y2);
  for (int y = y2 - 1; y > y1; --y) p.emplace_back(x1, y);
  return p;
}

TEST(LineMask, RunsOnAroundARectangleOutline) {
  for (const std::uint16_t mask : kMasks) {
    Framebuffer fb = vga();
    fb.setColour(5);
    fb.setLineMask(mask);
    // Whatever order the corners come in, the mask starts at the upper left one.
    fb.outlineRect(30, 40, 10, 20);  // corners given lower right first
    const auto path = outlinePath(10, 20, 30, 40);
    ASSERT_EQ(path.size(), 80u);
    int drawn = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
      const int expected = maskBit(mask, static_cast<int>(i)) ? 5 : 0;
      EXPECT_EQ(fb.pixel(path[i].first, path[i].second), expected) << std::hex << mask << std::dec << " step " << i;
      drawn += expected != 0;
    }
    EXPECT_EQ(countSet(fb), drawn) << "the interior and outside stay blank";
  }
}

TEST(Rectangles, FilledCoversTheInsideOutlineOnlyTheBorder) {
  Framebuffer fb = vga();
  fb.setColour(3);
  fb.setLineMask(0x8888);  // fills ignore the mask
  fb.fillRect(12, 8, 3, 2);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(fb.pixel(x, y), (x >= 3 && x <= 12 && y >= 2 && y <= 8) ? 3 : 0) << x << "," << y;

  Framebuffer out = vga();
  out.outlineRect(3, 2, 12, 8);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool border = (x == 3 || x == 12) && y >= 2 && y <= 8;
      const bool edge = (y == 2 || y == 8) && x >= 3 && x <= 12;
      EXPECT_EQ(out.pixel(x, y), (border || edge) ? 15 : 0) << x << "," << y;
    }
}

TEST(Rectangles, DegenerateOutlinesAreLines) {
  Framebuffer fb = vga();
  fb.setLineMask(0xAAAA);
  fb.outlineRect(5, 5, 5, 12);  // one column: the mask runs down it once
  for (int y = 5; y <= 12; ++y) EXPECT_EQ(fb.pixel(5, y), (y - 5) % 2 == 0 ? 15 : 0) << y;
  EXPECT_EQ(countSet(fb), 4);
}

TEST(Clipping, PixelsOffTheScreenAreDroppedNotWrapped) {
  Framebuffer fb = vga();
  // In a screen stored row after row, an unchecked (640, 0) would land on (0, 1) and (-1, 5) on
  // (639, 4), so the count has to stay zero.
  for (auto [x, y] : std::vector<std::pair<int, int>>{{640, 0}, {-1, 5}, {0, 480}, {0, -1}, {32767, 32767}, {-32768, 0}})
    fb.setPixel(x, y);
  EXPECT_EQ(countSet(fb), 0);
  fb.setPixel(639, 479);
  fb.setPixel(0, 0);
  EXPECT_EQ(fb.pixel(639, 479), 15);
  EXPECT_EQ(fb.pixel(0, 0), 15);
  EXPECT_EQ(fb.pixel(640, 0), -1);
  EXPECT_EQ(fb.pixel(-1, 0), -1);
}

TEST(Clipping, LinesAndFillsAcrossTheEdges) {
  Framebuffer fb = vga();
  fb.moveTo(-10, -10);
  fb.lineTo(10, 10);
  for (int i = 0; i <= 10; ++i) EXPECT_EQ(fb.pixel(i, i), 15);
  EXPECT_EQ(countSet(fb), 11);

  Framebuffer f2 = vga();
  f2.fillRect(630, 470, 700, 500);
  EXPECT_EQ(countSet(f2), 10 * 10);
  f2.fillRect(-50, -50, -1, -1);  // wholly off the screen
  EXPECT_EQ(countSet(f2), 100);
  f2.outlineRect(-20, -20, 2000, 2000);  // a frame round the whole screen: nothing visible
  EXPECT_EQ(countSet(f2), 100);
}

TEST(Palette, StandardColoursRemapAndScreenColours) {
  Framebuffer fb = vga();
  EXPECT_EQ(toRgb(fb.paletteEntry(0)), (Rgb{0, 0, 0}));
  EXPECT_EQ(toRgb(fb.paletteEntry(1)), (Rgb{0, 0, 170}));
  EXPECT_EQ(toRgb(fb.paletteEntry(6)), (Rgb{170, 85, 0}));
  EXPECT_EQ(toRgb(fb.paletteEntry(12)), (Rgb{255, 85, 85}));
  EXPECT_EQ(toRgb(fb.paletteEntry(14)), (Rgb{255, 255, 85}));
  EXPECT_EQ(toRgb(fb.paletteEntry(15)), (Rgb{255, 255, 255}));
  fb.remapPalette(2, 0x300000);  // blue level 48 of 63
  // Blue sits in the third byte. Level 48 becomes 195 = 48 * 4 + 48 / 16, whereas scaling by 255 /
  // 63 would give 194.
  EXPECT_EQ(toRgb(fb.paletteEntry(2)), (Rgb{0, 0, 195}));
  fb.remapPalette(16, 0x3F3F3F);  // out of range: ignored
  fb.remapPalette(-1, 0x3F3F3F);
  // Index 16 must not wrap round to entry 0.
  EXPECT_EQ(fb.paletteEntry(0), 0u);
}

// True when the screen cell at (row, col) (1-based screen cells) shows character c in colour fg
// on black, as the console draws it.
bool cellShows(const Framebuffer& fb, int row, int col, unsigned char c, int fg = 15) {
  const int ch = fb.info().cellHeight;
  const std::uint8_t* glyph = ch == 14 ? kCharset8x14[c] : kCharset8x16[c];
  // Each glyph byte is one row with bit 7 leftmost. Blank pixels are compared too, so ink left
  // over from an earlier character fails the match. Row 3, column 10 in cells 16 pixels high
  // starts at x = 72, y = 32.
  for (int r = 0; r < ch; ++r)
    for (int b = 0; b < 8; ++b)
      if (fb.pixel((col - 1) * 8 + b, (row - 1) * ch + r) != ((glyph[r] & (0x80 >> b)) ? fg : 0)) return false;
  return true;
}

std::string screenRow(const Framebuffer& fb, int row, int col1, int col2) {
  std::string s;
  for (int col = col1; col <= col2; ++col) {
    char shown = '#';
    // Tries the printable codes and takes the first that matches, so an empty cell reads as a
    // space. '#' is also the answer for a cell that matches none, such as text in a colour other
    // than 15.
    for (int c = 32; c < 127; ++c)
      if (cellShows(fb, row, col, static_cast<unsigned char>(c))) {
        shown = static_cast<char>(c);
        break;
      }
    s += shown;
  }
  return s;
}

TEST(ConsoleText, DrawnAtTheCursorInTheBuiltinCharacterSet) {
  for (const VideoMode mode : {VideoMode::Vga16, VideoMode::Ega16}) {
    Framebuffer fb;
    ASSERT_TRUE(fb.setMode(mode));
    fb.writeConsole("Hi!");
    EXPECT_EQ(screenRow(fb, 1, 1, 4), "Hi! ");
    EXPECT_EQ(fb.textCol(), 4);
    fb.setTextPosition(3, 10);
    fb.writeConsole("x");
    EXPECT_TRUE(cellShows(fb, 3, 10, 'x'));
  }
}

TEST(ConsoleText, WrapsAtTheWindowEdgeAndScrollsInsideIt) {
  Framebuffer fb = vga();
  fb.setColour(9);
  fb.fillRect(0, 0, 639, 15);  // row 1, outside the window: must survive the scrolling
  fb.setTextWindow(2, 3, 4, 6);  // 3 rows of 4 columns
  fb.writeConsole("ABCDEFGHIJ");
  EXPECT_EQ(screenRow(fb, 2, 3, 6), "ABCD");
  EXPECT_EQ(screenRow(fb, 3, 3, 6), "EFGH");
  EXPECT_EQ(screenRow(fb, 4, 3, 6), "IJ  ");
  fb.writeConsole("KLMN");  // L fills the last row; M scrolls the window up by one row
  EXPECT_EQ(screenRow(fb, 2, 3, 6), "EFGH");
  EXPECT_EQ(screenRow(fb, 3, 3, 6), "IJKL");
  EXPECT_EQ(screenRow(fb, 4, 3, 6), "MN  ");
  // P fills the last row without scrolling; the line feed after it scrolls, so MNOP ends up just
  // above Q.
  fb.writeConsole("OP\r\nQ");
  EXPECT_EQ(screenRow(fb, 2, 3, 6), "IJKL");
  EXPECT_EQ(screenRow(fb, 3, 3, 6), "MNOP");
  EXPECT_EQ(screenRow(fb, 4, 3, 6), "Q   ");
  EXPECT_EQ(fb.textRow(), 3);
  EXPECT_EQ(fb.textCol(), 2);
  EXPECT_EQ(fb.pixel(0, 0), 9);
  EXPECT_EQ(fb.pixel(639, 15), 9);
  // Taking away the filled first row must leave as many pixels as the window holds, rows 2 to 4 (y
  // 16 to 63) by columns 3 to 6 (x 16 to 47).
  EXPECT_EQ(countSet(fb) - 640 * 16, [&] {
    int n = 0;  // every other pixel set lies inside the window
    for (int y = 16; y < 64; ++y)
      for (int x = 16; x < 48; ++x) n += fb.pixel(x, y) != 0;
    return n;
  }());
}

TEST(ConsoleText, AFullRowFollowedByCrLfGivesNoBlankLine) {
  Framebuffer fb = vga();
  fb.setTextWindow(1, 1, 5, 4);
  // D fills the row, but the wrap waits for the next character. After an immediate wrap the cursor
  // would already be on row 2, and the line feed would put EF on row 3.
  fb.writeConsole("ABCD\r\nEF");
  EXPECT_EQ(screenRow(fb, 1, 1, 4), "ABCD");
  EXPECT_EQ(screenRow(fb, 2, 1, 4), "EF  ");
}

TEST(ConsoleText, ControlCharactersActLikeATerminal) {
  struct Case {
    const char* bytes;
    const char* row1;
    const char* row2;
  };
  // A line feed keeps the column, a carriage return keeps the row, and a backspace stops at column
  // 1. The tab moves B to column 9, past the four columns compared. Code 1 neither draws nor
  // moves; its literal is split before C, because C is a hex digit and would be read as part of
  // the escape.
  for (const Case& c : {Case{"AB\rC", "CB  ", "    "}, Case{"AB\nC", "AB  ", "  C "}, Case{"AB\r\nC", "AB  ", "C   "},
                        Case{"AB\bC", "AC  ", "    "}, Case{"\bA", "A   ", "    "}, Case{"A\aB", "AB  ", "    "},
                        Case{"AB\f\x01" "C", "C   ", "    "}, Case{"A\tB", "A   ", "    "}}) {
    Framebuffer fb = vga();
    fb.writeConsole(c.bytes);
    EXPECT_EQ(screenRow(fb, 1, 1, 4), c.row1) << c.bytes;
    EXPECT_EQ(screenRow(fb, 2, 1, 4), c.row2) << c.bytes;
  }
  Framebuffer fb = vga();
  fb.writeConsole("\a\a");
  EXPECT_EQ(countSet(fb), 0) << "the bell is never a glyph";
  EXPECT_EQ(fb.bells(), 2u);
  fb.writeConsole("A\tB");
  EXPECT_TRUE(cellShows(fb, 1, 9, 'B'));
}

TEST(ConsoleText, FormFeedClearsOnlyTheWindow) {
  Framebuffer fb = vga();
  fb.writeConsole("outside");
  fb.setTextWindow(5, 5, 6, 20);
  fb.writeConsole("inside\r\nmore");
  fb.writeConsole("\f");
  EXPECT_EQ(screenRow(fb, 1, 1, 7), "outside");
  EXPECT_EQ(screenRow(fb, 5, 5, 10), "      ");
  EXPECT_EQ(screenRow(fb, 6, 5, 8), "    ");
  EXPECT_EQ(fb.textRow(), 1);
  EXPECT_EQ(fb.textCol(), 1);
}

TEST(ConsoleText, WindowAndPositionAreClamped) {
  Framebuffer fb = vga();
  fb.setTextWindow(0, 0, 99, 99);
  fb.setTextPosition(31, 81);
  EXPECT_EQ(fb.textRow(), 30);
  EXPECT_EQ(fb.textCol(), 80);
  // Filling the last cell must not scroll the screen, or Z would move up to row 29.
  fb.writeConsole("Z");
  EXPECT_TRUE(cellShows(fb, 30, 80, 'Z'));
  fb.setTextWindow(3, 10, 5, 22);
  fb.setTextPosition(0, -4);
  EXPECT_EQ(fb.textRow(), 1);
  EXPECT_EQ(fb.textCol(), 1);
  fb.writeConsole("Q");
  EXPECT_TRUE(cellShows(fb, 3, 10, 'Q'));
}

TEST(ConsoleText, CellsAreOpaqueOverGraphics) {
  Framebuffer fb = vga();
  fb.setColour(4);
  fb.fillRect(0, 0, 7, 15);
  // The space has no ink, yet it blanks the whole 8 x 16 cell, because the console writes the
  // background as well.
  fb.writeConsole(" ");
  EXPECT_EQ(fb.pixel(0, 0), 0);
  EXPECT_EQ(fb.pixel(7, 15), 0);
}

TEST(BuiltinGlyphs, DrawnTransparentInTheCurrentColour) {
  Framebuffer fb = vga();
  fb.setColour(2);
  fb.fillRect(100, 100, 107, 115);
  fb.setColour(14);
  fb.drawBuiltinGlyph(100, 100, 'H');
  int ink = 0;
  for (int r = 0; r < 16; ++r)
    for (int b = 0; b < 8; ++b) {
      const bool on = kCharset8x16['H'][r] & (0x80 >> b);
      // Bits that are off leave the fill colour 2 in place, unlike the console's cells.
      EXPECT_EQ(fb.pixel(100 + b, 100 + r), on ? 14 : 2);
      ink += on;
    }
  // Guards against an empty glyph, for which the loop above would pass without proving anything.
  EXPECT_GT(ink, 10);
}

}  // namespace
}  // namespace platform
