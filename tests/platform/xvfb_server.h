// Test support: a virtual X server (Xvfb) on a free display number for the lifetime of an object,
// a child process fed through a pipe as its standard input, and a screenshot of its screen through the X library (loaded at run time, so the tests need
// only its headers to build).
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#if __has_include(<X11/Xlib.h>) && __has_include(<X11/Xutil.h>)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#define HAVE_XLIB_HEADERS 1
#endif

#include "platform/framebuffer.h"

namespace platform::testsupport {

inline bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

inline std::string findXvfb() {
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
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // no server left behind by a test that dies
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(xvfb.c_str(), "Xvfb", display.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset",
                static_cast<char*>(nullptr));
        ::_exit(127);
      }
      // Wait for the socket; if our server died meanwhile (another test took the number first),
      // go on with the next number.
      bool alive = true;
      for (int i = 0; i < 100 && alive && !exists(socket); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        alive = ::waitpid(pid_, nullptr, WNOHANG) == 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (alive && ::waitpid(pid_, nullptr, WNOHANG) == 0 && exists(socket)) {
        display_ = display;
        ::setenv("DISPLAY", display.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        return;
      }
      if (alive) stop();
      pid_ = -1;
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

// Runs body in a child process whose standard input is the read end of a pipe; feed is written
// into the pipe and, when closeInput is set, the pipe is closed. Returns the child's exit status.
template <typename Body>
inline int inChild(const std::string& feed, bool closeInput, Body body) {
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

#ifdef HAVE_XLIB_HEADERS

struct Screenshot {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// Grabs the whole X screen through the X library, loaded at run time so the tests need nothing
// at build time but its headers.
inline bool grabScreen(const std::string& display, Screenshot& shot) {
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

#endif

}  // namespace platform::testsupport
