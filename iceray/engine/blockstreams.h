// Blocks and their random streams in a parallel run. The rays are cut into blocks of kBlockRays
// (a constant, never derived from the thread count), and block b draws from its own stream of the
// program's generator: the same recurrence x' = 214013 x + c (mod 2^32), with its own start state
// and its own odd increment c. Every odd c gives the full period 2^32, so a block (some 10^5 draws)
// never wraps its stream.
//
// Why not random start states on the one stream (c = 2531011)? A 32-bit state is too small: 10^4
// blocks of 10^5 draws cover a quarter of the cycle, and by the birthday bound some blocks would
// overlap, repeating each other's rays. With distinct increments no two blocks share a successor
// function, so their streams cannot run in step; blocks b < 2^31 get distinct increments by
// construction (c = 2 (k + b) + 1 mod 2^32 for a key k), which covers every ray count of a run.
//
// Start state and key come from SplitMix64 (Steele, Lea and Flood 2014, "Fast splittable
// pseudorandom number generators"), a well-mixed 64-bit function of the run's seed and b: two blocks
// of one run, or the same block of two seeds, are as unrelated as two random draws.
#pragma once

#include <cstdint>

namespace iceray::run {

inline constexpr std::int32_t kBlockRays = 4096;

// The SplitMix64 output function of the 64-bit word x (its state after the golden-gamma step).
constexpr std::uint64_t splitMix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

struct BlockStream {
  std::uint32_t state;      // the generator's state before the block's first draw
  std::uint32_t increment;  // odd
};

// The stream of block b (from 0) of a run with the given seed (rayst.iseed):
//   key       = splitMix64(seed)                         (seed as a 16-bit word)
//   state     = high 32 bits of splitMix64(key + b * 0x9E3779B97F4A7C15)
//   increment = 2 * ((key >> 33) + b) + 1  (mod 2^32)
constexpr BlockStream blockStream(std::int16_t seed, std::int64_t b) {
  const std::uint64_t key = splitMix64(static_cast<std::uint16_t>(seed));
  const std::uint64_t z = splitMix64(key + static_cast<std::uint64_t>(b) * 0x9E3779B97F4A7C15ull);
  const auto state = static_cast<std::uint32_t>(z >> 32);
  const auto increment = static_cast<std::uint32_t>(2u * ((key >> 33) + static_cast<std::uint64_t>(b)) + 1u);
  return {state, increment};
}

// Number of blocks of a run of nray rays; block b holds rays b * kBlockRays + 1 ... (the last one
// fewer).
constexpr std::int64_t blockCount(std::int64_t nray) { return nray <= 0 ? 0 : (nray + kBlockRays - 1) / kBlockRays; }

}  // namespace iceray::run
