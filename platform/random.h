// The random numbers of both programs, as the platform library's generator made them: a linear
// congruential generator seeded on its first use, returning multiples of 1/32768 that are never
// zero, so callers may take logarithms of them.
// Besides the one stream of a run, the same recurrence with another odd increment gives a separate
// stream (each odd increment has the full period 2^32): the block streams of a parallel run.
#pragma once

#include <cstdint>

namespace platform {

class Random {
 public:
  // Next number in [1.0E-13, 1). The argument seeds the generator on the first call only.
  float uniform(std::int16_t iseed) {
    if (++calls_ == 1) state_ = static_cast<std::uint16_t>(iseed);
    state_ = state_ * kMultiplier + increment_;
    const std::int32_t k = static_cast<std::int32_t>((state_ >> 16) & 0x7FFFu);
    const float r = static_cast<float>(k) / static_cast<float>(kSteps);
    return r > kSmallest ? r : kSmallest;
  }

  // Restarts the sequence from the given seed; the call counter is left alone.
  void setseed(std::int16_t iseed) { state_ = static_cast<std::uint16_t>(iseed); }

  // Restarts as the stream of the given state and odd increment. It counts as seeded: no first-call
  // seeding follows, and calls() goes on from 1.
  void setStream(std::uint32_t state, std::uint32_t increment) {
    state_ = state;
    increment_ = increment;
    calls_ = 1;
  }

  std::int32_t calls() const { return calls_; }

  static constexpr std::uint32_t kMultiplier = 214013u;
  static constexpr std::uint32_t kIncrement = 2531011u;

  static constexpr float kSmallest = 1.0E-13f;
  // The numbers are k / kSteps (k = 1 ... kSteps - 1), and kSmallest for k = 0.
  static constexpr std::int32_t kSteps = 32768;

 private:
  std::uint32_t state_ = 1;
  std::uint32_t increment_ = kIncrement;
  std::int32_t calls_ = 0;
};

}  // namespace platform
