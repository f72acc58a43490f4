// The live window: shows the framebuffer on a desktop while a graphics run draws, and lets Enter
// pressed in the window end a console pause. Opened only when a display is there (DISPLAY or
// WAYLAND_DISPLAY set and the build found SDL2); without one the programs run headless.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/framebuffer.h"

namespace platform {

class LiveWindow {
 public:
  // A window of the framebuffer's size, or null when no display can be had.
  static std::unique_ptr<LiveWindow> open(const std::string& title, const Framebuffer& fb);
  ~LiveWindow();
  LiveWindow(const LiveWindow&) = delete;
  LiveWindow& operator=(const LiveWindow&) = delete;

  // Copies the framebuffer into the window and handles pending window events.
  void show(const Framebuffer& fb);
  // Called while the user types into the window with the bytes that show it on the console: each
  // printable ASCII character, and "\b \b" to rub one out.
  using TypedHook = std::function<void(std::string_view bytes)>;
  // Waits for one console line: a line from standard input, or the characters typed into the
  // window up to Enter. nullopt at the end of standard input. Keeps the window drawn meanwhile
  // (after each typed hook call too). Characters typed but not ended with Enter when a line comes
  // from standard input are rubbed out.
  std::optional<std::string> readLine(const Framebuffer& fb, const TypedHook& typed = {});
  // Whether the last line readLine returned is on the console already: typed into the window
  // while the read waited, and so shown through the typed hook.
  bool lastLineShown() const { return shown_; }

 private:
  struct Impl;
  explicit LiveWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  bool shown_ = false;
};

}  // namespace platform
