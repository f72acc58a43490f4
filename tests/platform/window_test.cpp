// The live window under a virtual X server (Xvfb): a screenshot of the X screen shows the
// framebuffer, and a pause ends with a line from standard input, with Enter typed into the window,
// or with the end of standard input. Skipped where Xvfb, the X library or SDL2 is missing.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfenv>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#if __has_include(<X11/Xlib.h>) && __has_include(<X11/Xutil.h>)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#define HAVE_XLIB_HEADERS 1
#endif
#if __has_include(<SDL2/SDL.h>)
#include <SDL2/SDL.h>
#define HAVE_SDL_HEADERS 1
#endif

#include "platform/framebuffer.h"
#include "platform/window.h"

namespace platform {
namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string findXvfb() {
  for (const char* p : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
    if (exists(p)) return p;
  return {};
}

// A virtual X server of 800x600 pixels on a free display number, for the lifetime of the object.
class XServer {
 public:
  XServer() {
    const std::string xvfb = findXvfb();
    if (xvfb.empty()) return;
    for (int n = 90 + ::getpid() % 50; n < 200; ++n) {
      const std::string number = std::to_string(n);
      const std::string socket = std::string("/tmp/.X11-unix/X").append(number);
      if (exists(socket) || exists(std::string("/tmp/.X").append(number).append("-lock"))) continue;
      const std::string display = std::string(":").append(number);
      pid_ = ::fork();
      if (pid_ == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(xvfb.c_str(), "Xvfb", display.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset",
                static_cast<char*>(nullptr));
        ::_exit(127);
      }
      for (int i = 0; i < 100 && !exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (exists(socket)) {
        display_ = display;
        ::setenv("DISPLAY", display.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        return;
      }
      stop();
      return;
    }
  }
  ~XServer() { stop(); }
  bool running() const { return !display_.empty(); }
  const std::string& display() const { return display_; }

 private:
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  pid_t pid_ = -1;
  std::string display_;
};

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

struct Screenshot {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// Grabs the whole X screen through the X library, loaded at run time so the tests need nothing
// at build time but its headers.
bool grabScreen(const std::string& display, Screenshot& shot) {
  void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!x11) return false;
  auto open = reinterpret_cast<Display* (*)(const char*)>(::dlsym(x11, "XOpenDisplay"));
  auto getImage = reinterpret_cast<XImage* (*)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int)>(
      ::dlsym(x11, "XGetImage"));
  auto close = reinterpret_cast<int (*)(Display*)>(::dlsym(x11, "XCloseDisplay"));
  bool ok = false;
  if (open && getImage && close) {
    if (Display* d = open(display.c_str())) {
      const int screen = DefaultScreen(d);
      shot.width = DisplayWidth(d, screen);
      shot.height = DisplayHeight(d, screen);
      if (XImage* img = getImage(d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(shot.width),
                                 static_cast<unsigned>(shot.height), AllPlanes, ZPixmap)) {
        shot.pixels.clear();
        for (int y = 0; y < shot.height; ++y)
          for (int x = 0; x < shot.width; ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            shot.pixels.push_back({static_cast<std::uint8_t>((p & img->red_mask) >> 16),
                                   static_cast<std::uint8_t>((p & img->green_mask) >> 8),
                                   static_cast<std::uint8_t>(p & img->blue_mask)});
          }
        XDestroyImage(img);
        ok = true;
      }
      close(d);
    }
  }
  ::dlclose(x11);
  return ok;
}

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

// Runs body in a child process whose standard input is the read end of a pipe; feed is written
// into the pipe and, when closeInput is set, the pipe is closed. Returns the child's exit status.
template <typename Body>
int inChild(const std::string& feed, bool closeInput, Body body) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[1]);
    ::dup2(fds[0], 0);
    ::_exit(body());
  }
  ::close(fds[0]);
  if (!feed.empty()) (void)!::write(fds[1], feed.data(), feed.size());
  if (closeInput) ::close(fds[1]);
  int status = 0;
  for (int i = 0; i < 200; ++i) {  // at most 10 s
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      if (!closeInput) ::close(fds[1]);
      return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  if (!closeInput) ::close(fds[1]);
  return -3;  // hung
}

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
#endif

TEST(LiveWindow, NoWindowWithoutADisplay) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  const Framebuffer fb = pattern();
  EXPECT_EQ(LiveWindow::open("headless", fb), nullptr);
}

}  // namespace
}  // namespace platform
