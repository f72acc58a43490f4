// A ray the packet walk finishes with a direction that is not finite ends the program with the
// arithmetic fault's report, as the scalar walk's arithmetic would; a finite one passes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "iceray/engine/packetrun.h"
#include "textio/faults.h"

namespace {

iceray::simd::PacketRay rayGoing(float x, float y, float z) {
  iceray::simd::PacketRay r{};
  r.dir[0] = x, r.dir[1] = y, r.dir[2] = z;
  return r;
}

TEST(PacketGuardDeathTest, ANonFiniteDirectionIsTheInvalidOperationsReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (const auto& r : {rayGoing(nan, 0.0f, 1.0f), rayGoing(0.0f, inf, 0.0f), rayGoing(0.0f, 0.0f, -inf)}) {
    EXPECT_EXIT(
        {
          textio::installArithmeticTraps();
          iceray::guardFinishedRay(r);
          std::exit(0);
        },
        ::testing::ExitedWithCode(1), "run-time error M6101: MATH\r\n- floating-point error: invalid");
  }
  EXPECT_EXIT(
      {
        textio::installArithmeticTraps();
        iceray::guardFinishedRay(rayGoing(0.6f, 0.0f, -0.8f));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
