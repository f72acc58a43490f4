/*
 * Keeps the display as one palette index per byte, row after row, together with the drawing and
 * text state. setMode sizes the pixels and resets that state; in text mode the width and height
 * are 0, so clipping drops all drawing. Shapes and glyphs are clipped to the screen, pixel by
 * pixel or as a whole rectangle. Console text instead writes straight into the pixel rows without
 * checks, relying on the text window and cursor being clamped to the screen whenever they are set.
 * Colours are looked up outside the pixels, so a palette change alters no stored byte.
 */
#include "platform/framebuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/charset.h"

namespace platform {

namespace {

// Shared by all framebuffers. It is tested only when a graphics mode is requested, so switching to
// text mode still succeeds.
bool gUnavailable = false;

// Red goes in the low byte and blue in the third: value6(42, 21, 0) is 0x00152A.
constexpr ColourValue value6(unsigned r, unsigned g, unsigned b) { return b << 16 | g << 8 | r; }

}  // namespace

const std::array<ColourValue, 16> kStandardPalette = {
    value6(0, 0, 0),    value6(0, 0, 42),   value6(0, 42, 0),   value6(0, 42, 42),
    value6(42, 0, 0),   value6(42, 0, 42),  value6(42, 21, 0),  value6(42, 42, 42),
    value6(21, 21, 21), value6(21, 21, 63), value6(21, 63, 21), value6(21, 63, 63),
    value6(63, 21, 21), value6(63, 21, 63), value6(63, 63, 21), value6(63, 63, 63),
};

Rgb toRgb(ColourValue value) {
  // Six-bit level to eight bits: the high bits repeated into the low ones, so 63 gives 255.
  auto widen = [](ColourValue v) { return static_cast<std::uint8_t>((v & 63) << 2 | (v & 63) >> 4); };
  // Each shift brings one component into the low byte and widen drops the rest: 0x00152A gives red
  // 170, green 85, blue 0.
  return {widen(value), widen(value >> 8), widen(value >> 16)};
}

// In both graphics modes the cells cover the pixels exactly (80 x 8 = 640, 25 x 14 = 350). The
// unchecked cell drawing depends on this, as a window clamped to the cells then also lies inside
// the pixel buffer.
ModeInfo modeInfo(VideoMode mode) {
  switch (mode) {
    case VideoMode::Vga16: return {640, 480, 80, 30, 8, 16};
    case VideoMode::Ega16: return {640, 350, 80, 25, 8, 14};
    case VideoMode::Text: break;
  }
  return {0, 0, 80, 25, 8, 16};
}

void Framebuffer::simulateUnavailableDisplay(bool on) { gUnavailable = on; }

Framebuffer::Framebuffer() { setMode(VideoMode::Text); }

bool Framebuffer::setMode(VideoMode mode) {
  bool ok = true;
  if (mode != VideoMode::Text) {
    const ModeInfo next = modeInfo(mode);
    try {
      // Takes the same path as a real allocation failure, which falls back to text mode and still
      // resets everything below.
      if (gUnavailable) throw std::bad_alloc();
      pixels_.assign(static_cast<std::size_t>(next.width) * static_cast<std::size_t>(next.height), 0);
    } catch (const std::bad_alloc&) {
      ok = false;
      mode = VideoMode::Text;
    }
  }
  if (mode == VideoMode::Text) {
    pixels_.clear();
    pixels_.shrink_to_fit();
  }
  mode_ = mode;
  // Must be set before setTextWindow, which clamps against these cell counts.
  info_ = modeInfo(mode);
  palette_ = kStandardPalette;
  colour_ = 15;
  textColour_ = 15;
  mask_ = 0xFFFF;
  x_ = y_ = 0;
  bells_ = 0;
  setTextWindow(1, 1, info_.rows, info_.cols);
  return ok;
}

void Framebuffer::remapPalette(int index, ColourValue value) {
  if (index >= 0 && index < 16) palette_[static_cast<std::size_t>(index)] = value;
}

int Framebuffer::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= info_.width || y >= info_.height) return -1;
  return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(info_.width) + static_cast<std::size_t>(x)];
}

// The phase advances even when the mask bit is off or the pixel is clipped, so the pattern does
// not shift at the screen edge. Mask 0xF0F0 draws four pixels, skips four, and so on.
void Framebuffer::plotMasked(int x, int y, unsigned& phase) {
  if (mask_ & (0x8000u >> (phase & 15u))) setPixel(x, y);
  ++phase;
}

void Framebuffer::lineTo(int x2, int y2) {
  // Bresenham along the major axis; the mask phase counts every pixel of the line, clipped or not.
  int x = x_, y = y_;
  // dy is kept negative so that one error term serves both axes. From (0, 0) to (4, 2) err starts
  // at 2 and the pixels are (0, 0), (1, 1), (2, 1), (3, 2), (4, 2).
  const int dx = std::abs(x2 - x), dy = -std::abs(y2 - y);
  const int sx = x < x2 ? 1 : -1, sy = y < y2 ? 1 : -1;
  int err = dx + dy;
  unsigned phase = 0;
  for (;;) {
    plotMasked(x, y, phase);
    if (x == x2 && y == y2) break;
    // Taken before either step, because the first step changes err and both tests must see the
    // same value. Both may pass, giving a diagonal move.
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  x_ = x2;
  y_ = y2;
}

void Framebuffer::fillRect(int x1, int y1, int x2, int y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, info_.width - 1);
  y2 = std::min(y2, info_.height - 1);
  // Clamping turns a rectangle wholly off the screen inside out: x from 700 to 800 at width 640
  // becomes 700 to 639. Text mode ends here too.
  if (x1 > x2 || y1 > y2) return;
  for (int y = y1; y <= y2; ++y)
    std::memset(&pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(info_.width) + static_cast<std::size_t>(x1)],
                colour_, static_cast<std::size_t>(x2 - x1 + 1));
}

void Framebuffer::outlineRect(int x1, int y1, int x2, int y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  unsigned phase = 0;
  // With a single row or column the return passes below would run back over pixels already drawn.
  if (x1 == x2 || y1 == y2) {  // degenerate: a line, each pixel once
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) plotMasked(x, y, phase);
    return;
  }
  // Each side omits the corners already drawn, and phase carries on from side to side. A 3 x 3
  // outline takes 3 + 2 + 2 + 1 = 8 pixels.
  for (int x = x1; x <= x2; ++x) plotMasked(x, y1, phase);
  for (int y = y1 + 1; y <= y2; ++y) plotMasked(x2, y, phase);
  for (int x = x2 - 1; x >= x1; --x) plotMasked(x, y2, phase);
  for (int y = y2 - 1; y > y1; --y) plotMasked(x1, y, phase);
}

void Framebuffer::clear() {
  std::fill(pixels_.begin(), pixels_.end(), 0);
  row_ = col_ = 1;
  wrapPending_ = false;
}

// The rows have no padding, so cols is also the step from row to row, as BitmapFont stores its
// glyphs.
void Framebuffer::drawMask(int x, int y, const std::uint8_t* mask, int cols, int rows) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      if (mask[r * cols + c]) setPixel(x + c, y + r);
}

void Framebuffer::drawBuiltinGlyph(int x, int y, unsigned char c) {
  const int h = info_.cellHeight;
  const std::uint8_t* rows = h == 14 ? kCharset8x14[c] : kCharset8x16[c];
  for (int r = 0; r < h; ++r)
    for (int b = 0; b < 8; ++b)
      if (rows[r] & (0x80 >> b)) setPixel(x + b, y + r);
}

void Framebuffer::setTextWindow(int row1, int col1, int row2, int col2) {
  auto clampTo = [](int v, int hi) { return std::clamp(v, 1, hi); };
  row1 = clampTo(row1, info_.rows);
  row2 = clampTo(row2, info_.rows);
  col1 = clampTo(col1, info_.cols);
  col2 = clampTo(col2, info_.cols);
  // Swapping after the clamp keeps at least one cell in the window: rows 30 and 5 on a 25-row
  // screen become 5 to 25.
  if (row1 > row2) std::swap(row1, row2);
  if (col1 > col2) std::swap(col1, col2);
  winRow1_ = row1;
  winCol1_ = col1;
  winRow2_ = row2;
  winCol2_ = col2;
  row_ = col_ = 1;
  wrapPending_ = false;
}

void Framebuffer::setTextPosition(int row, int col) {
  row_ = std::clamp(row, 1, winRow2_ - winRow1_ + 1);
  col_ = std::clamp(col, 1, winCol2_ - winCol1_ + 1);
  wrapPending_ = false;
}

void Framebuffer::drawCell(int row, int col, unsigned char c) {
  if (!isGraphics()) return;
  const int cw = info_.cellWidth, ch = info_.cellHeight;
  // Window and cursor both count from 1, hence the 2: window column 11 with cursor column 1 starts
  // at pixel (11 + 1 - 2) * 8 = 80.
  const int x0 = (winCol1_ + col - 2) * cw, y0 = (winRow1_ + row - 2) * ch;
  const std::uint8_t* rows = ch == 14 ? kCharset8x14[c] : kCharset8x16[c];
  for (int r = 0; r < ch; ++r) {
    std::uint8_t* p = &pixels_[static_cast<std::size_t>(y0 + r) * static_cast<std::size_t>(info_.width) +
                               static_cast<std::size_t>(x0)];
    // Background pixels are written as 0, so a new character fully replaces the old one.
    for (int b = 0; b < cw; ++b) p[b] = (rows[r] & (0x80 >> b)) ? textColour_ : 0;
  }
}

void Framebuffer::clearWindow() {
  if (!isGraphics()) return;
  const int cw = info_.cellWidth, ch = info_.cellHeight;
  const int x0 = (winCol1_ - 1) * cw, width = (winCol2_ - winCol1_ + 1) * cw;
  for (int y = (winRow1_ - 1) * ch; y < winRow2_ * ch; ++y)
    std::memset(&pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(info_.width) + static_cast<std::size_t>(x0)], 0,
                static_cast<std::size_t>(width));
}

// Moves down without changing the column. At the last row the cursor stays and the contents move
// instead; text mode has no pixels to move.
void Framebuffer::lineFeed() {
  const int rows = winRow2_ - winRow1_ + 1;
  if (row_ < rows) {
    ++row_;
    return;
  }
  if (!isGraphics()) return;
  // Scroll the window's pixel rows up by one cell and blank its last row of cells.
  const int cw = info_.cellWidth, ch = info_.cellHeight;
  const std::size_t x0 = static_cast<std::size_t>((winCol1_ - 1) * cw);
  const std::size_t width = static_cast<std::size_t>((winCol2_ - winCol1_ + 1) * cw);
  const std::size_t stride = static_cast<std::size_t>(info_.width);
  const int top = (winRow1_ - 1) * ch, bottom = winRow2_ * ch;
  // Going from top to bottom reads each source row before it is overwritten. A one-row window
  // skips this loop and is only blanked.
  for (int y = top; y < bottom - ch; ++y)
    std::memmove(&pixels_[static_cast<std::size_t>(y) * stride + x0], &pixels_[static_cast<std::size_t>(y + ch) * stride + x0],
                 width);
  for (int y = bottom - ch; y < bottom; ++y) std::memset(&pixels_[static_cast<std::size_t>(y) * stride + x0], 0, width);
}

void Framebuffer::writeConsole(std::string_view bytes) {
  const int cols = winCol2_ - winCol1_ + 1;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\r':
        col_ = 1;
        wrapPending_ = false;
        continue;
      case '\n':
        lineFeed();
        wrapPending_ = false;
        continue;
      case '\f':
        clearWindow();
        row_ = col_ = 1;
        wrapPending_ = false;
        continue;
      case '\b':
        // The cursor is still on the last column here, so cancelling the wrap is enough; the next
        // character overwrites the one just written.
        if (wrapPending_)
          wrapPending_ = false;
        else if (col_ > 1)
          --col_;
        continue;
      case '\t':
        // Columns 1 to 8 go to 9, and 9 to 16 go to 17. In an 80-column window column 73 would
        // give 81 and is held at 80.
        col_ = std::min(cols, (col_ - 1) / 8 * 8 + 9);
        wrapPending_ = false;
        continue;
      case '\a':
        ++bells_;
        continue;
      default: break;
    }
    if (c < 32 || (c >= 127 && c < 160)) continue;
    // The wrap waits for a printable character, so a line that exactly fills the window and ends
    // in CR LF moves down one row, not two, and a full last row does not scroll early.
    if (wrapPending_) {
      col_ = 1;
      lineFeed();
      wrapPending_ = false;
    }
    drawCell(row_, col_, c);
    if (col_ < cols)
      ++col_;
    else
      wrapPending_ = true;
  }
}

}  // namespace platform
