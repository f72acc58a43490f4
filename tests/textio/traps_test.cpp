// Arithmetic traps end the process with the M61xx report; run in a child process each.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

#include "textio/faults.h"

namespace textio::test {
namespace {

volatile float zero = 0.0f;
volatile float big = 3e38f;
volatile float minusOne = -1.0f;

TEST(ArithmeticTrapsDeathTest, ReportAndExitStatus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        installArithmeticTraps();
        volatile float r = 1.0f / zero;
        (void)r;
      },
      ::testing::ExitedWithCode(1), "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by 0\r\n");
  EXPECT_EXIT(
      {
        installArithmeticTraps();
        volatile float r = big * big;
        (void)r;
      },
      ::testing::ExitedWithCode(1), "run-time error M6104: MATH\r\n- floating-point error: overflow");
  EXPECT_EXIT(
      {
        installArithmeticTraps();
        volatile float r = zero / zero;
        (void)r;
      },
      ::testing::ExitedWithCode(1), "run-time error M6101: MATH\r\n- floating-point error: invalid");
  EXPECT_EXIT(
      {
        installArithmeticTraps();
        volatile float r = std::sqrt(static_cast<float>(minusOne));
        (void)r;
      },
      ::testing::ExitedWithCode(1), "M6101");
}

TEST(ArithmeticTrapsDeathTest, UnderflowAndInexactGoOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        installArithmeticTraps();
        volatile float tiny = 1e-30f;
        volatile float r = tiny * tiny;  // underflow
        volatile float s = 1.0f / 3.0f;  // inexact
        std::_Exit(r == 0.0f && s > 0.0f ? 7 : 8);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace textio::test
