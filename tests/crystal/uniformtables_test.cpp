// The tables of functions of uniform numbers hold, entry for entry, what the drawing routines would
// compute with the calls.
#include "iceray/crystal/uniformtables.h"

#include <gtest/gtest.h>

#include "crystal/crystal_fixture.h"

namespace {

using namespace iceray::kernel;

TEST(UniformTables, IndexOfEveryGeneratorValue) {
  // Dividing by a power of two is exact here, so the step comes back without rounding: 0.5 gives
  // 16384.
  for (int k = 1; k < kUniformSteps; ++k) ASSERT_EQ(uniformIndex(static_cast<float>(k) / 32768.0f), k);
  EXPECT_EQ(uniformIndex(platform::Random::kSmallest), -1);  // the generator's stand-in for 0
  // 0.3 * 32768 = 9830.4 lies between two steps, and the next value is half a step; neither has an
  // entry.
  EXPECT_EQ(uniformIndex(0.3f), -1);
  EXPECT_EQ(uniformIndex(1.0f / 65536.0f), -1);
  EXPECT_EQ(uniformIndex(0.0f), -1);
}

TEST(UniformTables, EntriesAreTheFunctionValues) {
  const float pi = crystaltest::programPi();
  const float twopi = 2.0f * pi;
  const TurnTable& turn = turnTable();
  const TiltTable& tilt = tiltTable();
  const SpreadTable& spread = spreadTable();
  EXPECT_EQ(turn.pi, pi);
  EXPECT_EQ(spread.pi, pi);
  // Starts at 1 because the logarithm below has no finite value at 0.
  for (int k = 1; k < kUniformSteps; ++k) {
    const float x = static_cast<float>(k) / 32768.0f;
    ASSERT_EQ(turn.cs[k].c, platform::fcos(twopi * x)) << k;
    ASSERT_EQ(turn.cs[k].s, platform::fsin(twopi * x)) << k;
    // Makes the cosine of the tilt uniform: x = 0.25 gives cosine 0.5, a tilt of 60 degrees. The
    // cosine and sine are then taken from the rounded angle, not from 1 - 2x, to match bit for
    // bit.
    const float dw2 = platform::facos(1.0f - 2.0f * x);
    ASSERT_EQ(tilt.e[k].dw2, dw2) << k;
    ASSERT_EQ(tilt.e[k].cs.c, platform::fcos(dw2)) << k;
    ASSERT_EQ(tilt.e[k].cs.s, platform::fsin(dw2)) << k;
    ASSERT_EQ(spread.halfTurnCos[k], platform::fcos(pi * x)) << k;
    ASSERT_EQ(spread.gaussRadius[k], platform::fsqrt(-2.0f * platform::flog(x))) << k;
  }
}

}  // namespace
