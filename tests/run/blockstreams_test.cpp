// The block streams of a parallel run: the documented mixing (SplitMix64) with its published first
// outputs, the seeds of a few blocks fixed (a change here changes every parallel chart), distinct
// odd increments, and the generator following the recurrence on such a stream.
#include "iceray/engine/blockstreams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <unordered_set>

#include "platform/random.h"

namespace {

using iceray::run::blockStream;

TEST(BlockStreams, SplitMix64GivesItsReferenceOutputs) {
  // The first two outputs of SplitMix64 started from 0.
  EXPECT_EQ(iceray::run::splitMix64(0), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(iceray::run::splitMix64(0x9E3779B97F4A7C15ull), 0x6E789E6AA1B965F4ull);
}

TEST(BlockStreams, SeedsOfBlocksAreFixed) {
  struct Case {
    std::int16_t seed;
    std::int64_t block;
    std::uint32_t state, increment;
  } cases[] = {
      {0, 0, 0xA706DD2Fu, 0xE220A839u},  {0, 1, 0xB382A305u, 0xE220A83Bu},    {0, 2, 0x631A9154u, 0xE220A83Du},
      {0, 1000, 0x9E62F0E9u, 0xE220B009u}, {0, 524287, 0x95B2964Cu, 0xE230A837u}, {1, 0, 0x5E41AB08u, 0x910A2DEDu},
      {1, 1000, 0xCD60691Du, 0x910A35BDu}, {-1, 0, 0x24951B6Eu, 0xCF0F635Fu},    {-1, 2, 0xE13CAC7Au, 0xCF0F6363u},
  };
  for (const auto& c : cases) {
    const auto s = blockStream(c.seed, c.block);
    EXPECT_EQ(s.state, c.state) << c.seed << " " << c.block;
    EXPECT_EQ(s.increment, c.increment) << c.seed << " " << c.block;
  }
}

// Every block of the largest run (2^31 - 1 rays) has an odd increment of its own.
TEST(BlockStreams, IncrementsAreOddAndDistinct) {
  const std::int64_t blocks = iceray::run::blockCount(2147483647);
  ASSERT_EQ(blocks, 524288);
  std::unordered_set<std::uint32_t> seen;
  for (std::int64_t b = 0; b < blocks; ++b) {
    const std::uint32_t c = blockStream(0, b).increment;
    ASSERT_EQ(c % 2u, 1u) << b;
    ASSERT_TRUE(seen.insert(c).second) << "block " << b << " repeats an increment";
  }
}

TEST(BlockStreams, BlockCountRoundsUp) {
  struct Case {
    std::int64_t nray, blocks;
  } cases[] = {{0, 0}, {-5, 0}, {1, 1}, {4096, 1}, {4097, 2}, {8192, 2}, {100000, 25}};
  for (const auto& c : cases) EXPECT_EQ(iceray::run::blockCount(c.nray), c.blocks) << c.nray;
}

// A generator on a block stream draws the recurrence x' = 214013 x + c from the given state, the
// number being bits 16..30 of x' over 32768; no first-call seeding intervenes.
TEST(BlockStreams, GeneratorFollowsTheStreamsRecurrence) {
  const auto s = blockStream(0, 7);
  platform::Random rng;
  rng.setStream(s.state, s.increment);
  std::uint32_t x = s.state;
  for (int i = 0; i < 1000; ++i) {
    x = x * 214013u + s.increment;
    const float expected = static_cast<float>((x >> 16) & 0x7FFFu) / 32768.0f;
    const float r = rng.uniform(5);
    ASSERT_EQ(r, expected > platform::Random::kSmallest ? expected : platform::Random::kSmallest) << i;
  }
}

// Neighbouring blocks do not repeat each other: of their first 10^5 numbers, windows of four in a row
// (60 bits) are never shared.
TEST(BlockStreams, NeighbouringBlocksShareNoRunOfNumbers) {
  auto windows = [](std::int64_t b) {
    const auto s = blockStream(0, b);
    platform::Random rng;
    rng.setStream(s.state, s.increment);
    std::unordered_set<std::uint64_t> w;
    std::uint64_t h = 0;
    for (int i = 0; i < 100000; ++i) {
      h = h * 32768u + static_cast<std::uint64_t>(rng.uniform(0) * 32768.0f);
      if (i >= 3) w.insert(h & ((1ull << 60) - 1));
    }
    return w;
  };
  const auto a = windows(0), b = windows(1);
  int shared = 0;
  for (auto v : b) shared += a.count(v) != 0;
  EXPECT_EQ(shared, 0);
}

}  // namespace
