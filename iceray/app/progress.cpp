#include "iceray/app/progress.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <ostream>

namespace iceray {

namespace {

// Rays between two looks at the clock, and the least time between two redraws.
constexpr std::int64_t kRaysPerClockRead = 4096;
constexpr auto kRedrawInterval = std::chrono::milliseconds(250);
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

// 1234567 as "1.23 M", 12345 as "12.3 k", below 10000 as it is.
std::string shortCount(double v) {
  char buf[32];
  if (v >= 1e9) std::snprintf(buf, sizeof buf, "%.3g G", v / 1e9);
  else if (v >= 1e6) std::snprintf(buf, sizeof buf, "%.3g M", v / 1e6);
  else if (v >= 1e4) std::snprintf(buf, sizeof buf, "%.3g k", v / 1e3);
  else std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

std::string duration(double seconds) {
  const auto s = static_cast<std::int64_t>(seconds + 0.5);
  char buf[32];
  if (s >= 3600) std::snprintf(buf, sizeof buf, "%" PRId64 ":%02d:%02d", s / 3600, static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
  else std::snprintf(buf, sizeof buf, "%d:%02d", static_cast<int>(s / 60), static_cast<int>(s % 60));
  return buf;
}

}  // namespace

Progress::Progress(std::ostream& err, bool enabled, bool consoleOnTerminal)
    : err_(err), enabled_(enabled), consoleOnTerminal_(consoleOnTerminal), next_(enabled ? 0 : kNever) {}

Progress::~Progress() { finish(); }

void Progress::clearBeforeConsoleLines(std::int64_t every) {
  if (!consoleOnTerminal_) return;
  consoleEvery_ = every;
  nextConsole_ = every > 0 ? every - 1 : kNever;
  if (enabled_) next_ = std::min(next_, nextConsole_);
}

std::string Progress::text(std::int64_t done, std::int64_t total, double seconds, std::int64_t since) {
  std::string t = std::to_string(done) + " of " + std::to_string(total) + " rays";
  if (total > 0) t += ", " + std::to_string(done * 100 / total) + " %";
  if (seconds > 0.0 && done > since) {
    const double rate = static_cast<double>(done - since) / seconds;
    t += ", " + shortCount(rate) + " rays/s";
    t += ", " + duration(static_cast<double>(total - done) / rate) + " left";
  }
  return t;
}

void Progress::schedule(std::int64_t done) {
  if (consoleEvery_ > 0)
    while (nextConsole_ <= done) nextConsole_ += consoleEvery_;
  next_ = redrawNow_ ? done + 1 : std::min(nextClock_, consoleEvery_ > 0 ? nextConsole_ : kNever);
}

void Progress::step(std::int64_t done, std::int64_t total) {
  if (!started_) {
    started_ = true;
    start_ = Clock::now();
    startDone_ = done;
    lastDraw_ = start_ - kRedrawInterval;
    nextClock_ = done;
  }
  const bool redraw = redrawNow_ && shown_ == false;
  redrawNow_ = false;
  if (consoleEvery_ > 0 && done == nextConsole_) {
    // The next ray writes a console line: make room for it and draw again right after it.
    if (shown_) {
      clear();
      redrawNow_ = true;
    }
    schedule(done);
    return;
  }
  if (done >= nextClock_ || redraw) {
    nextClock_ = done + kRaysPerClockRead;
    const auto now = Clock::now();
    if (done > 0 && (redraw || now - lastDraw_ >= kRedrawInterval)) {
      lastDraw_ = now;
      const double seconds = std::chrono::duration<double>(now - start_).count();
      // Drawn right of the cursor, which is put back: a console line still open there (the ray
      // count, a prompt) stays as it is.
      err_ << "\x1b" "7 " << text(done, total, seconds, startDone_) << "\x1b[K\x1b" "8" << std::flush;
      shown_ = true;
    }
  }
  schedule(done);
}

void Progress::clear() {
  if (!shown_) return;
  err_ << "\x1b[K" << std::flush;
  shown_ = false;
}

void Progress::finish() {
  if (!enabled_) return;
  clear();
  started_ = false;
  redrawNow_ = false;
  nextClock_ = 0;
  nextConsole_ = consoleEvery_ > 0 ? consoleEvery_ - 1 : kNever;
  next_ = 0;
}

}  // namespace iceray
