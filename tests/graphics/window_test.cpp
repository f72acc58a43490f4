// Graphics mode with a live window (under Xvfb): the console pause is served by the window's line
// reader from standard input, the screen is snapshotted before it, and the window closes at
// endgraphics. Each case runs in a child process reading a pipe as its standard input.
#include <gtest/gtest.h>

#include <cfenv>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>

#if __has_include(<SDL2/SDL.h>)
#include <SDL2/SDL.h>
#define HAVE_SDL_HEADERS 1
#endif

#include "graphics/graphics.h"
#include "platform/charset.h"
#include "platform/png.h"
#include "platform/xvfb_server.h"

namespace graphics {
namespace {

namespace fs = std::filesystem;
using platform::testsupport::inChild;
using platform::testsupport::XServer;

TEST(GraphicsWindow, PausesReadStandardInputThroughTheWindow) {
  XServer x;
  if (!x.running()) GTEST_SKIP() << "no Xvfb";
  const fs::path dir = fs::temp_directory_path() / ("icehalo-gwin-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Case {
    const char* feed;
    int status;  // 1 value read and snapshot written, 2 end of input reported, 9 no window
  };
  for (const Case& c : {Case{"42\n\n", 1}, Case{"", 2}}) {
    const int status = inChild(c.feed, true, [&] {
      fs::current_path(dir);
      feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
      std::ostringstream out, err;
      textio::TextIO io(std::cin, out, err);
      Graphics g(io, "win");
      std::int32_t ixmax, iymax, ncols, nrows;
      g.begingraphics(ixmax, iymax, ncols, nrows);
      if (!io.consoleHooks().readLine) return 9;
      g.pencolor(4);
      g.drawrect(0, 0, 99, 99, 1);
      for (int i = 0; i < 200000; ++i) g.drawpoint(i % 640, 200 + i % 50);  // refreshes the window on the way
      std::int32_t v = 0;
      try {
        io.readFree(textio::kConsole, {v});
      } catch (const textio::ProgramExit& e) {
        return e.status == 1 && err.str().find("run-time error") != std::string::npos ? 2 : 4;
      }
      platform::RgbImage img;
      if (v != 42 || !platform::readPng("win-1.png", img) || !(img.at(50, 50) == platform::Rgb{170, 0, 0})) return 3;
      g.endgraphics();
      return !g.active() && !io.consoleHooks().readLine ? 1 : 5;
    });
    if (status == 9) GTEST_SKIP() << "no SDL2 window";
    EXPECT_EQ(status, c.status) << c.feed;
  }
  fs::remove_all(dir);
}

#ifdef HAVE_SDL_HEADERS
bool rowShows(const Graphics& g, int row, std::string_view s) {
  for (int col = 1; col <= 80; ++col) {
    const auto c = static_cast<unsigned char>(col <= static_cast<int>(s.size()) ? s[static_cast<std::size_t>(col - 1)] : ' ');
    for (int r = 0; r < 16; ++r)
      for (int b = 0; b < 8; ++b)
        if (g.pixel((col - 1) * 8 + b, (row - 1) * 16 + r) != ((platform::kCharset8x16[c][r] & (0x80 >> b)) ? 15 : 0))
          return false;
  }
  return true;
}

TEST(GraphicsWindow, TypingIntoTheWindowShowsOnTheScreenOnce) {
  XServer x;
  if (!x.running()) GTEST_SKIP() << "no Xvfb";
  // Typed ahead (before the read asks) or while the read waits: either way the answer shows once.
  const fs::path dir = fs::temp_directory_path() / ("icehalo-gtype-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const bool ahead : {true, false}) {
    const int status = inChild("", false, [&] {
      fs::current_path(dir);  // the snapshot of the pause lands there
      std::ostringstream out, err;
      textio::TextIO io(std::cin, out, err);
      Graphics g(io, "typing");
      std::int32_t ixmax, iymax, ncols, nrows;
      g.begingraphics(ixmax, iymax, ncols, nrows);
      if (!io.consoleHooks().readLine) return 9;
      auto type = [] {
        auto push = [](SDL_Event e) { SDL_PushEvent(&e); };
        SDL_Event text{};
        text.type = SDL_TEXTINPUT;
        std::snprintf(text.text.text, sizeof text.text.text, "%s", "12 345");
        push(text);
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.keysym.sym = SDLK_BACKSPACE;
        push(key);
        key.key.keysym.sym = SDLK_RETURN;
        push(key);
      };
      std::thread typist;
      if (ahead)
        type();
      else
        typist = std::thread([&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          type();
        });
      std::int32_t a = 0, b = 0;
      io.readFree(textio::kConsole, {a, b});
      if (typist.joinable()) typist.join();
      if (a != 12 || b != 34) return 3;
      io.writeFree(textio::kConsole, {"ok"});
      return rowShows(g, 1, "12 34") && rowShows(g, 2, "ok") ? 1 : 4;
    });
    if (status == 9) GTEST_SKIP() << "no SDL2 window";
    EXPECT_EQ(status, 1) << (ahead ? "typed ahead" : "typed while waiting");
  }
  fs::remove_all(dir);
}
#endif

}  // namespace
}  // namespace graphics
