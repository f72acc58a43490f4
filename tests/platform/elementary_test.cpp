// The fast elementary functions against float(std::f(double(x))) on sampled and edge-case
// arguments (the exhaustive check over all floats is tools/check_elementary), and their domain
// faults.
#include "platform/elementary.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using platform::detail::acosKernel;
using platform::detail::asinKernel;
using platform::detail::logKernel;
using platform::detail::sqrtKernel;
using textio::MathFault;

// Out of line, so that the compiler evaluates nothing at compile time: the reference is the library
// at run time.
[[gnu::noinline]] float librarySin(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
[[gnu::noinline]] float libraryCos(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
[[gnu::noinline]] float libraryTan(float x) { return static_cast<float>(std::tan(static_cast<double>(x))); }
[[gnu::noinline]] float libraryAsin(float x) { return static_cast<float>(std::asin(static_cast<double>(x))); }
[[gnu::noinline]] float libraryAcos(float x) { return static_cast<float>(std::acos(static_cast<double>(x))); }
[[gnu::noinline]] float libraryLog(float x) { return static_cast<float>(std::log(static_cast<double>(x))); }
// The volatile double keeps the root as a separate double that is then rounded to float. Without
// it the compiler may merge the widening, the root and the narrowing into one single-precision
// square root, and the reference would no longer be the double computation.
[[gnu::noinline]] float librarySqrt(float x) {
  volatile double root = std::sqrt(static_cast<double>(x));
  return static_cast<float>(root);
}

struct Function {
  const char* name;
  float (*fast)(float);  // without the domain checks, defined for every float
  float (*library)(float);
};

// asin, acos, log and sqrt appear here as bare kernels because the tests also feed them arguments
// outside the domain, where the checked functions raise MathFault instead of returning a value to
// compare. sin, cos and tan go in as they are.
const Function kFunctions[] = {
    {"sin", platform::fsin, librarySin},  {"cos", platform::fcos, libraryCos},
    {"tan", platform::ftan, libraryTan},  {"asin", asinKernel, libraryAsin},
    {"acos", acosKernel, libraryAcos},    {"log", logKernel, libraryLog},
    {"sqrt", sqrtKernel, librarySqrt},
};

// Same bits, or both NaN.
bool same(float a, float b) {
  // NaN is settled first because two NaNs may carry different sign or payload bits. The comparison
  // by bits after it tells -0.0 from 0.0, which == would call equal.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

std::string describe(float x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a (0x%08x)", static_cast<double>(x), std::bit_cast<std::uint32_t>(x));
  return buf;
}

// Counts the disagreements over `args` and reports the first few.
void expectAgreement(const Function& f, const std::vector<float>& args) {
  int bad = 0;
  for (float x : args) {
    const float got = f.fast(x);
    const float want = f.library(x);
    // The short circuit raises the count only on a disagreement. With seven of them, five are
    // printed and the check after the loop still reports seven.
    if (!same(got, want) && ++bad <= 5) {
      ADD_FAILURE() << f.name << "(" << describe(x) << ") = " << describe(got) << ", library "
                    << describe(want);
    }
  }
  EXPECT_EQ(bad, 0) << f.name << ": " << bad << " of " << args.size() << " arguments differ";
}

TEST(Elementary, AgreesWithLibraryOnRandomBitPatterns) {
  std::mt19937 gen(12345);
  std::vector<float> args(1 << 22);
  // One 32-bit draw fills one float, so subnormals, infinities and NaNs come up as well as
  // ordinary numbers. The 1 << 22 arguments are one for every 1024 of the 2^32 bit patterns.
  for (float& x : args) x = std::bit_cast<float>(static_cast<std::uint32_t>(gen()));
  for (const Function& f : kFunctions) expectAgreement(f, args);
}

TEST(Elementary, AgreesWithLibraryOnTheSimulationsRanges) {
  struct Range {
    const char* function;
    float lo, hi;
  };
  const Range ranges[] = {
      {"sin", -6.3f, 6.3f},    {"cos", -6.3f, 6.3f},  {"tan", -1.6f, 1.6f},
      {"sin", -200.0f, 200.0f}, {"cos", -200.0f, 200.0f}, {"tan", -200.0f, 200.0f},
      {"asin", -1.0f, 1.0f},    {"acos", -1.0f, 1.0f},  {"log", 0.0f, 1.0f},
      {"log", 1.0f, 1000.0f},   {"sqrt", 0.0f, 4.0f},
  };
  std::mt19937 gen(777);
  for (const Range& r : ranges) {
    std::uniform_real_distribution<float> dist(r.lo, r.hi);
    std::vector<float> args(1 << 20);
    for (float& x : args) x = dist(gen);
    for (const Function& f : kFunctions) {
      // The names are compared as text, so a row must spell its function as kFunctions does; a
      // name found nowhere would check nothing.
      if (std::string(f.name) == r.function) expectAgreement(f, args);
    }
  }
}

// Each value with its neighbours one and two ulps away, and its negation.
std::vector<float> withNeighbours(std::initializer_list<float> centres) {
  std::vector<float> out;
  for (float c : centres) {
    for (float v : {c, -c}) {
      float lo = v, hi = v;
      out.push_back(v);
      for (int i = 0; i < 2; ++i) {
        // The steps cross zero like any other value: below 0.0f comes -denorm_min. Above the
        // largest float comes infinity, and infinity stays where it is, so some arguments repeat,
        // which does no harm.
        lo = std::nextafter(lo, -std::numeric_limits<float>::infinity());
        hi = std::nextafter(hi, std::numeric_limits<float>::infinity());
        out.push_back(lo);
        out.push_back(hi);
      }
    }
  }
  return out;
}

TEST(Elementary, AgreesWithLibraryAtEdgeCases) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const std::vector<float> args = withNeighbours({
      0.0f, std::numeric_limits<float>::denorm_min(), 0x1p-127f, std::numeric_limits<float>::min(),
      0x1p-12f,                            // shortcut of sin, tan and asin
      0.5f, 1.0f, 2.0f,                    // asin/acos fold, domain end, binades
      0.69921875f, 0.99609375f, 1.0078125f, 1.3984375f,  // log table ends and the interval of 1
      1.5707964f, 3.1415927f, 4.712389f, 6.2831855f,     // multiples of pi/2
      252.89821f,                          // the float nearest to a multiple of pi/2
      0x1p13f, 0x1p20f, 1e30f,             // end of the reduction, then the library
      std::numeric_limits<float>::max(), kInf,
  });
  for (const Function& f : kFunctions) {
    expectAgreement(f, args);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(std::isnan(f.fast(nan))) << f.name;
  }
}

TEST(Elementary, SignOfZeroIsKept) {
  for (float (*f)(float) : {platform::fsin, platform::ftan, platform::fasin, platform::fsqrt}) {
    // Compared by bits, since -0.0f == 0.0f is true. fasin and fsqrt are the checked versions, so
    // this also shows that their domain checks let -0.0f through.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(f(-0.0f)), 0x80000000u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(f(0.0f)), 0u);
  }
  EXPECT_EQ(platform::fcos(-0.0f), 1.0f);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(platform::facos(1.0f)), 0u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(platform::flog(1.0f)), 0u);
}

TEST(Elementary, DomainErrorsAndSingularitiesRaiseMathFault) {
  using Kind = MathFault::Kind;
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // The next float after 1 is 1 + 2^-23, so a check with even the slightest tolerance would fail.
  const float aboveOne = std::nextafter(1.0f, 2.0f);
  struct Case {
    float (*f)(float);
    float x;
    const char* function;
    Kind kind;
  };
  // A zero of either sign is a singularity for log, while anything below it, down to -inf, is a
  // domain error. NaN counts as outside the domain of acos and asin, so a check written as x < -1
  // || x > 1 would miss it.
  const Case cases[] = {
      {platform::facos, aboveOne, "acos", Kind::Domain}, {platform::facos, -aboveOne, "acos", Kind::Domain},
      {platform::facos, kInf, "acos", Kind::Domain},     {platform::facos, kNaN, "acos", Kind::Domain},
      {platform::fasin, aboveOne, "asin", Kind::Domain}, {platform::fasin, -2.0f, "asin", Kind::Domain},
      {platform::fasin, kNaN, "asin", Kind::Domain},     {platform::flog, 0.0f, "log", Kind::Sing},
      {platform::flog, -0.0f, "log", Kind::Sing},        {platform::flog, -1e-30f, "log", Kind::Domain},
      {platform::flog, -kInf, "log", Kind::Domain},      {platform::fsqrt, -1.0f, "sqrt", Kind::Domain},
      {platform::fsqrt, -std::numeric_limits<float>::denorm_min(), "sqrt", Kind::Domain},
  };
  for (const Case& c : cases) {
    try {
      c.f(c.x);
      // Reached only when the call returns. An exception of another type is not caught here and
      // goes on to the test framework, which fails the test.
      ADD_FAILURE() << c.function << "(" << describe(c.x) << ") did not raise";
    } catch (const MathFault& fault) {
      EXPECT_STREQ(fault.function, c.function) << describe(c.x);
      EXPECT_EQ(fault.kind, c.kind) << c.function << "(" << describe(c.x) << ")";
    }
  }
}

// The counterpart of the fault test: the last arguments inside the domain must return the
// library's value, so the checks may not reject the ends themselves. For log that end is the
// smallest positive subnormal.
TEST(Elementary, DomainEndsAreAccepted) {
  EXPECT_EQ(platform::facos(-1.0f), libraryAcos(-1.0f));
  EXPECT_EQ(platform::fasin(1.0f), libraryAsin(1.0f));
  EXPECT_EQ(platform::fasin(-1.0f), libraryAsin(-1.0f));
  EXPECT_EQ(platform::flog(std::numeric_limits<float>::denorm_min()),
            libraryLog(std::numeric_limits<float>::denorm_min()));
  EXPECT_EQ(platform::fsqrt(0.0f), 0.0f);
}

TEST(Elementary, RemainderIsExact) {
  struct Case {
    float a, m, want;
  };
  // The quotient is truncated, so the result takes the sign of a and ignores that of m: -7.5 / 2
  // gives -3, and -7.5 + 6 = -1.5. For 1e30f the quotient exceeds any 64-bit integer, so a - m *
  // int(a / m) would not do.
  const Case cases[] = {
      {7.5f, 2.0f, 1.5f}, {-7.5f, 2.0f, -1.5f}, {7.5f, -2.0f, 1.5f}, {6.0f, 3.0f, 0.0f},
      {-6.0f, 3.0f, -0.0f},
      // 1e30f = 1000000015047466219876688855040 = 3 * 333333338349155406625562951680
      {1e30f, 3.0f, 0.0f},
      // 0.1f - 3 * 0.03f, exactly representable
      {0.1f, 0.03f, static_cast<float>(static_cast<double>(0.1f) - 3.0 * static_cast<double>(0.03f))},
  };
  for (const Case& c : cases) {
    // The bits are compared so that -6 amod 3 must give -0.0f and not 0.0f.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(platform::famod(c.a, c.m)),
              std::bit_cast<std::uint32_t>(c.want))
        << c.a << " amod " << c.m;
  }
}

}  // namespace
