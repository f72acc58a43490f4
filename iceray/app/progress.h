// The progress line of a long run: rays done, per cent, rays per second and the time left, drawn
// on standard error right of the cursor (which stays where it is), redrawn in place at most a few
// times a second and cleared when the run ends.
// A run calls update(done, total) once per ray; that costs one comparison, and the clock is read
// only every few thousand rays. The specified console stream on standard output is not touched.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace iceray {

class Progress {
 public:
  // With enabled false every call does nothing. consoleOnTerminal: standard output is a terminal
  // too (its lines may then land on the progress line).
  Progress(std::ostream& err, bool enabled, bool consoleOnTerminal = false);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // When the run writes a console line before ray k·every + 1 (k = 1, 2, ...), as iceray does
  // every 20000 rays in PostScript mode: the progress line is cleared just before, so that the
  // console line does not land on it, and redrawn after it. Only when standard output is a
  // terminal; 0: none.
  void clearBeforeConsoleLines(std::int64_t every);

  // `done` of `total` rays are finished; called before each ray with the rays finished so far.
  void update(std::int64_t done, std::int64_t total) {
    if (done >= next_) step(done, total);
  }
  // Clears the line; the next run (if any) starts a new rate measurement.
  void finish();

  // The text of the line for the given counts and elapsed seconds (for tests).
  // The rate is that of the rays done since the run's first call (`since` of them were done then:
  // a parallel run's first call comes with a whole block done).
  static std::string text(std::int64_t done, std::int64_t total, double seconds, std::int64_t since = 0);

 private:
  using Clock = std::chrono::steady_clock;
  void step(std::int64_t done, std::int64_t total);
  void clear();
  void schedule(std::int64_t done);

  std::ostream& err_;
  bool enabled_;
  bool consoleOnTerminal_;
  bool redrawNow_ = false;
  bool shown_ = false;
  bool started_ = false;
  std::int64_t next_;
  std::int64_t nextClock_ = 0;
  std::int64_t startDone_ = 0;  // rays done at the first call
  std::int64_t consoleEvery_ = 0;
  std::int64_t nextConsole_ = 0;
  Clock::time_point start_{}, lastDraw_{};
};

}  // namespace iceray
