// The graphics routines over the virtual display (platform/framebuffer.h), its fonts, snapshots
// and live window.
//
// Choices made here: graphics mode cannot be had when the display cannot allocate its screen
// memory (begingraphics then stops with " error: begingraphics()", beginega with " error: kein
// EGA-Graphikmode!!"). Text is drawn with the upper left corner of its first character cell at the
// current position, transparently in the current colour, in the selected strike of helvb.fon or,
// without one, in the display's built-in character set; the position then stands behind the text.
// polyline with n < 1 does not move. centertext follows its split rule literally, so a too-wide
// text without a blank from its middle on loses its last character and has an empty second line.
#include "graphics/graphics.h"

#include <array>
#include <chrono>
#include <climits>
#include <vector>

#include "platform/fonts.h"
#include "platform/framebuffer.h"
#include "platform/png.h"
#include "platform/window.h"

namespace graphics {

namespace {

using Clock = std::chrono::steady_clock;

// Drawing calls between two looks at the clock, and the least time between two window refreshes.
constexpr int kPointsPerClockRead = 4096;
constexpr auto kRefreshInterval = std::chrono::milliseconds(30);

constexpr std::array<std::uint16_t, 7> kLineMasks = {0xFFFF, 0xFF00, 0xF0F0, 0xCCCC, 0x8888, 0xEAEA, 0x5A5A};

// Levels (red, green, blue; 0..3) of the ten palette entries beginega loads.
using Levels = std::array<std::int32_t, 3>;
constexpr std::array<Levels, 10> kEgaTable = {{
    {0, 0, 0}, {3, 3, 3}, {3, 0, 0}, {0, 2, 0}, {0, 0, 3}, {3, 3, 0}, {2, 0, 2}, {0, 2, 3}, {2, 2, 2}, {1, 1, 1},
}};

platform::ColourValue colourValue(std::int32_t r, std::int32_t g, std::int32_t b) {
  return static_cast<platform::ColourValue>(b * 16 * 65536 + g * 16 * 256 + r * 16);
}

int low16(std::int32_t v) { return static_cast<std::int16_t>(v); }

}  // namespace

std::string fontOptionText(std::int32_t ih) {
  std::string option = "t'helv'h**b";
  if (ih >= -9 && ih <= 99) {  // I2: right-justified in two columns
    const bool negative = ih < 0;
    const int magnitude = negative ? -ih : ih;
    option[8] = magnitude >= 10 ? static_cast<char>('0' + magnitude / 10) : (negative ? '-' : ' ');
    option[9] = static_cast<char>('0' + magnitude % 10);
  }
  option.append(9, ' ');
  return option;
}

struct Graphics::Impl {
  textio::TextIO& io;
  std::string program;
  platform::Framebuffer fb;
  platform::FontRegistry fonts;
  std::vector<std::string> fontFiles = {"helvb.fon"};  // tried in order by loadfont
  std::unique_ptr<platform::LiveWindow> window;
  textio::ConsoleHooks saved;
  bool hooked = false;
  int snapshots = 0;
  std::array<Levels, 10> egaTable = kEgaTable;  // inv = 1 changes it for the rest of the run
  int countdown = INT_MAX;
  Clock::time_point lastShow{};

  Impl(textio::TextIO& io, std::string program) : io(io), program(std::move(program)) {}
  ~Impl() { leave(); }

  // Counts a drawing call; every few thousand calls looks whether the window is due a refresh.
  void touch() {
    if (--countdown <= 0) refresh();
  }
  void refresh() {
    if (!window) {
      countdown = INT_MAX;
      return;
    }
    countdown = kPointsPerClockRead;
    const auto now = Clock::now();
    if (now - lastShow >= kRefreshInterval) show(now);
  }
  void show(Clock::time_point now) {
    if (!window) return;
    window->show(fb);
    lastShow = now;
  }

  bool enter(platform::VideoMode mode) {
    if (!fb.setMode(mode)) return false;
    if (!hooked) {
      textio::ConsoleHooks& hooks = io.consoleHooks();
      saved = hooks;
      hooks.output = [this](std::string_view bytes) {
        fb.writeConsole(bytes);
        touch();
      };
      hooks.beforeRead = [this] { pause(); };
      hooks.lineRead = [this](std::string_view line) {
        // A line typed into the window during the read is on the screen already.
        if (!(window && window->lastLineShown())) fb.writeConsole(line);
        fb.writeConsole("\r\n");
      };
      hooked = true;
    }
    if (!window) window = platform::LiveWindow::open(program, fb);
    if (window) {
      countdown = kPointsPerClockRead;
      io.consoleHooks().readLine = [this] {
        return window->readLine(fb, [this](std::string_view typed) { fb.writeConsole(typed); });
      };
      show(Clock::now());
    }
    return true;
  }

  void leave() {
    if (hooked) {
      io.consoleHooks() = saved;
      hooked = false;
    }
    window.reset();
    countdown = INT_MAX;
    fb.setMode(platform::VideoMode::Text);
  }

  // The program is about to wait for console input with the graphics screen shown. A snapshot
  // that cannot be written ends the run with the text layer's WRITE report.
  void pause() {
    ++snapshots;
    if (fb.isGraphics()) io.writeFile(program + "-" + std::to_string(snapshots) + ".png", platform::encodePng(fb));
    show(Clock::now());
  }

  const platform::BitmapFont* font() const { return fonts.current(); }

  int textWidth(std::string_view text) const {
    return font() ? font()->width(text) : static_cast<int>(text.size()) * fb.info().cellWidth;
  }

  // Draws text with its upper left corner at (x, y) and leaves the current position behind it.
  void text(int x, int y, std::string_view s) {
    if (font()) {
      x = font()->draw(fb, x, y, s);
    } else {
      for (const char c : s) {
        fb.drawBuiltinGlyph(x, y, static_cast<unsigned char>(c));
        x += fb.info().cellWidth;
      }
    }
    fb.moveTo(x, y);
    touch();
  }
};

Graphics::Graphics(textio::TextIO& io, std::string program) : impl_(std::make_unique<Impl>(io, std::move(program))) {}
Graphics::~Graphics() = default;

void Graphics::begingraphics(std::int32_t& ixmax, std::int32_t& iymax, std::int32_t& ncols, std::int32_t& nrows) {
  if (!impl_->enter(platform::VideoMode::Vga16)) impl_->io.stop(" error: begingraphics()");
  const platform::ModeInfo& m = impl_->fb.info();
  ixmax = m.width - 1;
  iymax = m.height - 1;
  ncols = m.cols;
  nrows = m.rows;
}

void Graphics::endgraphics() {
  impl_->io.writeFree(textio::kConsole, {std::string_view("\a")});
  impl_->io.readFree(textio::kConsole);
  impl_->fonts.releaseAll();
  impl_->leave();
}

void Graphics::waitclear() {
  impl_->io.readFree(textio::kConsole);
  impl_->fb.clear();
  impl_->show(Clock::now());
}

void Graphics::drawpoint(std::int32_t ix, std::int32_t iy) {
  Impl& s = *impl_;
  s.fb.setPixel(low16(ix), low16(iy));
  if (--s.countdown <= 0) s.refresh();
}

void Graphics::loadfont(std::int32_t ih) {
  bool registered = false;
  for (const auto& file : impl_->fontFiles)
    if ((registered = impl_->fonts.registerFile(file))) break;
  if (!registered) {
    impl_->io.writeFree(textio::kConsole, {" helvb.fon nicht gefunden!"});
    return;
  }
  if (!impl_->fonts.select(fontOptionText(ih)))
    impl_->io.writeFree(textio::kConsole, {" spezieller Font kann nicht geladen werden!"});
}

void Graphics::setFontFiles(std::vector<std::string> files) { impl_->fontFiles = std::move(files); }

void Graphics::drawtext(std::int32_t ix, std::int32_t iy, const textio::Text<100>& text) {
  impl_->text(low16(ix), low16(iy), text.view());
}

void Graphics::linestyle(std::int32_t k) {
  impl_->fb.setLineMask(k >= 1 && k <= 6 ? kLineMasks[static_cast<std::size_t>(k)] : kLineMasks[0]);
}

void Graphics::polyline(const std::int32_t* ix, const std::int32_t* iy, std::int32_t n) {
  if (n < 1) return;
  impl_->fb.moveTo(low16(ix[0]), low16(iy[0]));
  for (std::int32_t i = 1; i < n; ++i) impl_->fb.lineTo(low16(ix[i]), low16(iy[i]));
  impl_->touch();
}

void Graphics::drawline(std::int32_t ix1, std::int32_t iy1, std::int32_t ix2, std::int32_t iy2) {
  impl_->fb.moveTo(low16(ix1), low16(iy1));
  impl_->fb.lineTo(low16(ix2), low16(iy2));
  impl_->touch();
}

void Graphics::drawrect(std::int32_t ix1, std::int32_t iy1, std::int32_t ix2, std::int32_t iy2, std::int32_t ifill) {
  if (ifill == 1)
    impl_->fb.fillRect(low16(ix1), low16(iy1), low16(ix2), low16(iy2));
  else
    impl_->fb.outlineRect(low16(ix1), low16(iy1), low16(ix2), low16(iy2));
  impl_->touch();
}

void Graphics::centertext(std::int32_t& iy, const textio::Text<200>& text) {
  Impl& s = *impl_;
  const std::string_view all = text.view();
  const int length = static_cast<int>(text.trimmedLength());
  const int screen = s.fb.width();
  const int x = (screen - s.textWidth(all.substr(0, static_cast<std::size_t>(length)))) / 2;
  if (x >= 0) {
    s.text(x, low16(iy), all);
    return;
  }
  // Too wide: split at the first blank from the middle on (1-based positions as in the text).
  const int half = length / 2;
  int p = length;
  for (int pos = std::max(half, 1); pos <= length - 1; ++pos)
    if (all[static_cast<std::size_t>(pos - 1)] == ' ') {
      p = pos;
      break;
    }
  const std::string_view first = all.substr(0, static_cast<std::size_t>(p - 1));
  const std::string_view second = all.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(length - p));
  s.text((screen - s.textWidth(first)) / 2, low16(iy), first);
  iy += 3 * fontheight();
  s.text((screen - s.textWidth(second)) / 2, low16(iy), second);
}

void Graphics::pencolor(std::int32_t ic) { impl_->fb.setColour(low16(ic)); }

void Graphics::beginega(std::int32_t& ixmax, std::int32_t& iymax, std::int32_t inv) {
  Impl& s = *impl_;
  if (!s.enter(platform::VideoMode::Ega16)) s.io.stop(" error: kein EGA-Graphikmode!!");
  ixmax = s.fb.width() - 1;
  iymax = s.fb.height() - 1;
  if (inv == 1) {
    s.egaTable[0] = {3, 3, 3};
    s.egaTable[1] = {0, 0, 0};
  }
  for (int i = 0; i < 10; ++i) {
    const Levels& l = s.egaTable[static_cast<std::size_t>(i)];
    s.fb.remapPalette(i, colourValue(l[0], l[1], l[2]));
  }
  s.fb.setColour(1);
}

void Graphics::palettecolor(const std::int32_t irgb[3], std::int32_t ic) {
  for (int i = 0; i < 3; ++i)
    if (irgb[i] < 0 || irgb[i] > 3) impl_->io.stop(" Farbwert falsch!");
  if (ic > 15) impl_->io.stop(" Farbnummer zu gross!!");
  impl_->fb.remapPalette(low16(ic), colourValue(irgb[0], irgb[1], irgb[2]));
}

std::int32_t Graphics::textwidth(std::string_view text) { return impl_->textWidth(text); }

std::int32_t Graphics::fontheight() {
  return impl_->font() ? impl_->font()->height() : impl_->fb.info().cellHeight;
}

void Graphics::settextwindow(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2) {
  impl_->fb.setTextWindow(low16(row1), low16(col1), low16(row2), low16(col2));
}

void Graphics::settextposition(std::int32_t row, std::int32_t col) { impl_->fb.setTextPosition(low16(row), low16(col)); }

bool Graphics::active() const { return impl_->fb.isGraphics(); }
int Graphics::pixel(int x, int y) const { return impl_->fb.pixel(x, y); }
void Graphics::snapshot(const std::string& path) const { platform::writePng(impl_->fb, path); }
std::uint32_t Graphics::palette(std::int32_t ic) const { return impl_->fb.paletteEntry(ic); }
int Graphics::snapshots() const { return impl_->snapshots; }
std::int32_t Graphics::currentcolor() const { return impl_->fb.colour(); }
std::uint16_t Graphics::currentmask() const { return impl_->fb.lineMask(); }
std::int32_t Graphics::currentx() const { return impl_->fb.x(); }
std::int32_t Graphics::currenty() const { return impl_->fb.y(); }

}  // namespace graphics
