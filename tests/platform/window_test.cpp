// The live window under a virtual X server (Xvfb): a screenshot of the X screen shows the
// framebuffer, and a pause ends with a line from standard input, with Enter typed into the window,
// or with the end of standard input. Skipped where Xvfb, the X library or SDL2 is missing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfenv>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#if __has_include(<SDL2/SDL.h>)
#include <SDL2/SDL.h>
#define HAVE_SDL_HEADERS 1
#endif

#include "platform/framebuffer.h"
#include "platform/window.h"
#include "platform/xvfb_server.h"

namespace platform {
namespace {

using testsupport::inChild;
using testsupport::XServer;
#ifdef HAVE_XLIB_HEADERS
using testsupport::grabScreen;
using testsupport::Screenshot;
#endif

// A framebuffer with something to recognise: a light red block, a yellow line and a text row.
Framebuffer pattern() {
  Framebuffer fb;
  EXPECT_TRUE(fb.setMode(VideoMode::Vga16));
  fb.setColour(12);
  fb.fillRect(100, 50, 299, 149);
  fb.setColour(14);
  fb.moveTo(0, 300);
  fb.lineTo(639, 310);
  fb.setTextPosition(20, 5);
  fb.writeConsole("live window");
  fb.remapPalette(1, 0x2A1508);  // a remapped entry must show as remapped
  fb.setColour(1);
  fb.fillRect(600, 440, 639, 479);
  return fb;
}

#ifdef HAVE_XLIB_HEADERS

TEST(LiveWindow, AScreenshotShowsTheFramebuffer) {
  XServer x;
  if (!x.running()) GTEST_SKIP() << "no Xvfb";
  const Framebuffer fb = pattern();
  auto window = LiveWindow::open("window test", fb);
  if (!window) GTEST_SKIP() << "built without SDL2, or SDL cannot use the X server";
  Screenshot shot;
  const Rgb red = toRgb(fb.paletteEntry(12));
  int ox = -1, oy = -1;
  // The X server maps and draws the window asynchronously: look until the block shows.
  for (int attempt = 0; attempt < 50 && ox < 0; ++attempt) {
    window->show(fb);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!grabScreen(x.display(), shot)) GTEST_SKIP() << "cannot load the X library";
    for (int y = 0; y < shot.height && ox < 0; ++y)
      for (int x0 = 0; x0 < shot.width; ++x0)
        if (shot.at(x0, y) == red) {
          ox = x0 - 100;
          oy = y - 50;
          break;
        }
  }
  ASSERT_GE(ox, 0) << "the red block never appeared";
  ASSERT_GE(oy, 0);
  ASSERT_LE(ox + fb.width(), shot.width);
  ASSERT_LE(oy + fb.height(), shot.height);
  int wrong = 0;
  for (int y = 0; y < fb.height(); ++y)
    for (int x0 = 0; x0 < fb.width(); ++x0)
      wrong += !(shot.at(ox + x0, oy + y) == toRgb(fb.paletteEntry(fb.pixel(x0, y))));
  EXPECT_EQ(wrong, 0) << "pixels differing between window and framebuffer";
  EXPECT_EQ(shot.at(ox + 620, oy + 460), (Rgb{32, 85, 170}));
}

#endif

TEST(LiveWindow, APauseEndsWithALineFromStandardInputOrItsEnd) {
  XServer x;
  if (!x.running()) GTEST_SKIP() << "no Xvfb";
  struct Case {
    const char* feed;
    bool close;
    int status;  // 1 line as expected, 2 end of input, 9 no window
  };
  for (const Case& c : {Case{"12 34\r\n", false, 1}, Case{"12 34", true, 1}, Case{"", true, 2}}) {
    const int status = inChild(c.feed, c.close, [] {
      // The programs run with floating-point traps on; the window must live with them.
      feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
      const Framebuffer fb = pattern();
      auto window = LiveWindow::open("stdin test", fb);
      if (!window) return 9;
      const auto line = window->readLine(fb);
      if (!line) return 2;
      return *line == "12 34" ? 1 : 3;
    });
    if (status == 9) GTEST_SKIP() << "no SDL2 window";
    EXPECT_EQ(status, c.status) << c.feed;
  }
}

#ifdef HAVE_SDL_HEADERS
TEST(LiveWindow, EnterTypedInTheWindowEndsAPause) {
  XServer x;
  if (!x.running()) GTEST_SKIP() << "no Xvfb";
  // Standard input stays open and silent: only the window can end the wait.
  const int status = inChild("", false, [] {
    const Framebuffer fb = pattern();
    auto window = LiveWindow::open("key test", fb);
    if (!window) return 9;
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::snprintf(text.text.text, sizeof text.text.text, "%s", "300 2005");
    SDL_PushEvent(&text);
    SDL_Event back{};
    back.type = SDL_KEYDOWN;
    back.key.keysym.sym = SDLK_BACKSPACE;
    SDL_PushEvent(&back);
    SDL_Event enter{};
    enter.type = SDL_KEYDOWN;
    enter.key.keysym.sym = SDLK_RETURN;
    SDL_PushEvent(&enter);
    const auto line = window->readLine(fb);
    return line && *line == "300 200" ? 1 : 3;
  });
  if (status == 9) GTEST_SKIP() << "no SDL2 window";
  EXPECT_EQ(status, 1);
}

#ifdef HAVE_XLIB_HEADERS
TEST(LiveWindow, ClosedByTheUserTheRunGoesOnHeadless) {
  XServer x;
  if (!x.running()) GTEST_SKIP() << "no Xvfb";
  const int status = inChild("after close\n", false, [&] {
    const Framebuffer fb = pattern();
    auto window = LiveWindow::open("close test", fb);
    if (!window) return 9;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    window->show(fb);  // handles the event: the window goes
    window->show(fb);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Screenshot shot;
    if (!grabScreen(x.display(), shot)) return 9;
    for (const Rgb& p : shot.pixels)
      if (p == toRgb(fb.paletteEntry(12))) return 4;  // still shown
    const auto line = window->readLine(fb);
    return line && *line == "after close" ? 1 : 3;
  });
  if (status == 9) GTEST_SKIP() << "no SDL2 window";
  EXPECT_EQ(status, 1);
}
#endif
#endif

TEST(LiveWindow, NoWindowWithoutADisplay) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  const Framebuffer fb = pattern();
  EXPECT_EQ(LiveWindow::open("headless", fb), nullptr);
}

}  // namespace
}  // namespace platform
