#include "platform/window.h"

#include <poll.h>
#include <unistd.h>

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>

#ifdef ICEHALO_HAVE_SDL2
#include <SDL.h>
#endif

namespace platform {

namespace {

bool displayAvailable() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

// True when a line can be read from standard input without waiting: bytes already buffered by
// the C or C++ stream, or the descriptor readable (which includes its end or an error).
bool stdinReady(int timeoutMs) {
  if (std::cin.rdbuf()->in_avail() > 0) return true;
#ifdef __GLIBC__
  if (stdin->_IO_read_ptr < stdin->_IO_read_end) return true;
#endif
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return ::poll(&p, 1, timeoutMs) != 0;
}

// The programs run with floating-point traps on; the window system's libraries are not written
// for that. Every call into them runs with the traps held and the flags they raise dropped.
class QuietFloatingPoint {
 public:
  QuietFloatingPoint() { std::feholdexcept(&env_); }
  ~QuietFloatingPoint() {
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetenv(&env_);
  }
  QuietFloatingPoint(const QuietFloatingPoint&) = delete;
  QuietFloatingPoint& operator=(const QuietFloatingPoint&) = delete;

 private:
  std::fenv_t env_;
};

std::optional<std::string> readStdinLine() {
  std::string line;
  if (!std::getline(std::cin, line) && line.empty()) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

#ifdef ICEHALO_HAVE_SDL2

struct LiveWindow::Impl {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int width = 0, height = 0;
  unsigned bells = 0;
  std::string typed;               // typed into the window, Enter not yet pressed
  struct Entered {
    std::string line;
    bool shown;  // typed while a read waited, so shown through its hook
  };
  std::deque<Entered> entered;  // lines ended with Enter, oldest first

  ~Impl() {
    const QuietFloatingPoint quiet;
    close();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // Closing the window (by the user) leaves the run headless; pauses then read standard input.
  void close() {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
  }

  bool fit(const Framebuffer& fb) {
    if (texture && fb.width() == width && fb.height() == height) return true;
    if (texture) SDL_DestroyTexture(texture);
    width = fb.width();
    height = fb.height();
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
    SDL_SetWindowSize(window, width, height);
    SDL_RenderSetLogicalSize(renderer, width, height);
    return texture != nullptr;
  }

  void draw(const Framebuffer& fb) {
    if (!window || !fb.isGraphics() || !fit(fb)) return;
    std::uint32_t lut[16];
    for (int i = 0; i < 16; ++i) {
      const Rgb c = toRgb(fb.paletteEntry(i));
      lut[i] = static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | c.b;
    }
    void* raw = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, nullptr, &raw, &pitch) != 0) return;
    const std::uint8_t* src = fb.pixels();
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(raw) + static_cast<std::ptrdiff_t>(y) * pitch);
      for (int x = 0; x < width; ++x) row[x] = lut[*src++];
    }
    SDL_UnlockTexture(texture);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    if (fb.bells() != bells) {
      bells = fb.bells();
      SDL_FlashWindow(window, SDL_FLASH_BRIEFLY);
    }
  }

  // Handles the pending events: typing goes to `typed` (shown through the hook while a read waits),
  // Enter moves it to `entered`.
  void pump(const Framebuffer& fb, const LiveWindow::TypedHook* hook = nullptr) {
    SDL_Event e;
    bool redraw = false;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_TEXTINPUT:
          for (const char* p = e.text.text; *p; ++p)
            if (*p >= 32 && *p < 127) {  // the console's character set is single-byte
              typed += *p;
              if (hook && *hook) (*hook)(std::string_view(p, 1));
              redraw = true;
            }
          break;
        case SDL_KEYDOWN:
          if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) {
            entered.push_back({std::move(typed), hook != nullptr});
            typed.clear();
            if (hook) {  // a read is waiting: it takes this line
              if (redraw) draw(fb);
              return;
            }
          }
          if (e.key.keysym.sym == SDLK_BACKSPACE && !typed.empty()) {
            typed.pop_back();
            if (hook && *hook) (*hook)("\b \b");
            redraw = true;
          }
          break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_CLOSE)
            close();
          else
            redraw = true;
          break;
        case SDL_QUIT: close(); break;
        default: break;
      }
    }
    if (redraw) draw(fb);
  }
};

std::unique_ptr<LiveWindow> LiveWindow::open(const std::string& title, const Framebuffer& fb) {
  if (!displayAvailable() || !fb.isGraphics()) return nullptr;
  const QuietFloatingPoint quiet;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, fb.width(), fb.height(),
                                  SDL_WINDOW_RESIZABLE);
  if (!impl->window) return nullptr;
  // The software renderer: a 640x480 copy per refresh is cheap, and no GPU driver gets loaded.
  impl->renderer = SDL_CreateRenderer(impl->window, -1, SDL_RENDERER_SOFTWARE);
  if (!impl->renderer) return nullptr;
  SDL_StartTextInput();
  impl->bells = fb.bells();
  impl->draw(fb);
  return std::unique_ptr<LiveWindow>(new LiveWindow(std::move(impl)));
}

void LiveWindow::show(const Framebuffer& fb) {
  const QuietFloatingPoint quiet;
  impl_->draw(fb);
  impl_->pump(fb);
}

std::optional<std::string> LiveWindow::readLine(const Framebuffer& fb, const TypedHook& typed) {
  const QuietFloatingPoint quiet;
  if (typed && !impl_->typed.empty() && impl_->entered.empty()) typed(impl_->typed);  // typed ahead
  impl_->draw(fb);
  for (;;) {
    if (impl_->entered.empty()) impl_->pump(fb, &typed);
    if (!impl_->entered.empty()) {
      Impl::Entered e = std::move(impl_->entered.front());
      impl_->entered.pop_front();
      shown_ = e.shown;
      return std::move(e.line);
    }
    if (stdinReady(impl_->window ? 15 : -1)) {
      shown_ = false;
      if (typed)
        for (std::size_t i = 0; i < impl_->typed.size(); ++i) typed("\b \b");
      impl_->typed.clear();
      return readStdinLine();
    }
  }
}

#else  // no SDL2: never a window

struct LiveWindow::Impl {};

std::unique_ptr<LiveWindow> LiveWindow::open(const std::string&, const Framebuffer&) {
  (void)displayAvailable;
  (void)sizeof(QuietFloatingPoint);
  return nullptr;
}
void LiveWindow::show(const Framebuffer&) {}
std::optional<std::string> LiveWindow::readLine(const Framebuffer&, const TypedHook&) {
  (void)stdinReady;
  return readStdinLine();
}

#endif

LiveWindow::LiveWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LiveWindow::~LiveWindow() = default;

}  // namespace platform
