// The live window: shows the framebuffer on a desktop while a graphics run draws, and lets Enter
// pressed in the window end a console pause. Opened only when a display is there (DISPLAY or
// WAYLAND_DISPLAY set and the build found SDL2); without one the programs run headless.
#pragma once

#include <memory>
#include <optional>
#include <string>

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
  // Waits for one console line: a line from standard input, or the characters typed into the
  // window up to Enter. nullopt at the end of standard input. Keeps the window drawn meanwhile.
  std::optional<std::string> readLine(const Framebuffer& fb);

 private:
  struct Impl;
  explicit LiveWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
