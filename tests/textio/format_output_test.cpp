// Formatted output: the edit descriptors, repeat counts and groups, running out of items and
// format reversion.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>

#include "helpers.h"
#include "textio/fields.h"

namespace textio::test {
namespace {

struct FieldCase {
  const char* format;
  OutItem item;
  const char* expected;
};

TEST(FieldOutput, ExampleTable) {
  const FieldCase cases[] = {
      {"(F5.2)", 0.5f, "  .50"},       {"(F5.2)", 1.5f, " 1.50"},     {"(F6.3)", -0.25f, " -.250"},
      {"(F6.4)", 0.12345f, " .1235"},  {"(F5.2)", 123.456f, "*****"}, {"(F5.2)", -0.004f, " -.00"},
      {"(F5.2)", -0.006f, " -.01"},    {"(F5.2)", -0.0004f, "  .00"}, {"(I2)", 100, "**"},
      {"(I3)", -5, " -5"},             {"(I6)", 0, "     0"},
  };
  for (const auto& c : cases) EXPECT_EQ(field(c.format, c.item), c.expected) << c.format;
}

TEST(FieldOutput, FixedRoundingAndSign) {
  const FieldCase cases[] = {
      // exact halves of the stored value go away from zero (a tie-to-even printer gives 2. and .12)
      {"(F3.0)", 2.5f, " 3."},
      {"(F3.0)", -2.5f, "-3."},
      {"(F5.2)", 0.125f, "  .13"},
      {"(F5.2)", -0.125f, " -.13"},
      {"(F5.2)", 0.125, "  .13"},
      {"(F7.3)", 1.0625f, "  1.063"},
      // decided on the stored value: 0.285f and 1.005f lie below the half
      {"(F5.2)", 0.285f, "  .28"},
      {"(F5.2)", 1.005f, " 1.00"},
      {"(F5.2)", 0.285, "  .28"},
      // sign of values that round to zero: kept from 10^-(d+1) up
      {"(F5.2)", -0.001f, " -.00"},
      {"(F5.2)", -0.00099f, "  .00"},
      {"(F5.2)", -0.001, " -.00"},
      {"(F5.2)", -0.0f, "  .00"},
      {"(F5.2)", 0.0f, "  .00"},
      {"(F5.1)", -0.05f, "  -.1"},
      // widths: the sign needs a column, a zero integer part needs none
      {"(F4.2)", -0.5f, "-.50"},
      {"(F3.2)", 0.5f, ".50"},
      {"(F5.2)", -10.5f, "*****"},
      {"(F4.2)", 9.999f, "****"},
      {"(F5.2)", 9.999f, "10.00"},
      {"(F7.2)", 123.454f, " 123.45"},
      {"(F7.2)", -99.995f, "-100.00"},
      {"(F8.2)", 1e38f, "********"},
      {"(F5.2)", std::nanf(""), "  NaN"},
      {"(F2.2)", std::nanf(""), "**"},
      {"(F6.1)", -INFINITY, "  -Inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(field(c.format, c.item), c.expected) << c.format << " " << c.expected;
}

TEST(FieldOutput, SignificantDigitsPerPrecision) {
  const FieldCase cases[] = {
      // a float gives 7 significant digits, rounded on the stored value; further positions are 0
      {"(F12.4)", 123456.789f, " 123456.8000"},
      {"(F12.4)", 123456.789, " 123456.7890"},
      {"(F10.1)", 1234567.5f, " 1234568.0"},
      {"(F12.1)", 123456789.0f, " 123456800.0"},
      {"(F12.0)", 3.0e9f, " 3000000000."},
      {"(F12.10)", 0.1f, " .1000000000"},
      {"(F12.10)", 0.1, " .1000000000"},
      {"(F20.18)", 0.1, " .100000000000000000"},
      {"(F20.18)", 1.0 / 3.0, " .333333333333333300"},
      {"(F12.9)", 2.0f / 3.0f, "  .666666700"},
      {"(F9.7)", 0.99999997f, " .9999999"},  // the float is 0.99999994...
      {"(F10.3)", 99999.99609375f, "100000.000"},  // the 7-digit rounding carries
      {"(F10.8)", 0.0012345678f, " .00123457"},
      {"(F20.2)", 1.2345678901234567e17, "********************"},
      {"(F25.2)", 1.2345678901234567e17, "    123456789012345700.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(field(c.format, c.item), c.expected) << c.format << " " << c.expected;
}

TEST(FieldOutput, IntegersAndText) {
  const FieldCase cases[] = {
      {"(I11)", INT32_MIN, "-2147483648"},
      {"(I6)", INT32_MIN, "******"},
      {"(I4)", 2147483647, "****"},
      {"(I4)", std::int16_t{-999}, "-999"},
      {"(I1)", 7, "7"},
      {"(I1)", -1, "*"},
      {"(A)", "abc  ", "abc  "},
      {"(A2)", "abc", "ab"},
      {"(A5)", "abc", "  abc"},
      {"(A)", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(field(c.format, c.item), c.expected) << c.format << " " << c.expected;
}

TEST(FieldOutput, TextVariablesKeepTrailingBlanks) {
  Text<8> t("ab");
  EXPECT_EQ(field("(A)", t), "ab      ");
  EXPECT_EQ(field("(1X,A,'|')", t).size(), 10u);
}

// Reference for Fw.d of a float where the 7-digit cut does not apply: the exact expansion from
// to_chars, rounded by its next digit, sign kept from 10^-(d+1) up.
std::string referenceFixed(float v, int w, int d) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(static_cast<double>(v)), std::chars_format::fixed, 200);
  std::string s(buf, r.ptr);
  const std::size_t dot = s.find('.');
  std::string intPart = s.substr(0, dot);
  std::string frac = s.substr(dot + 1, d);
  const bool up = s[dot + 1 + d] >= '5';
  bool signVisible = false;
  for (std::size_t i = 0; i < dot + 2 + d && i < s.size(); ++i) {
    if (s[i] >= '1' && s[i] <= '9') signVisible = true;
  }
  std::string digits = intPart + frac;
  if (up) {
    int i = static_cast<int>(digits.size()) - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i < 0) {
      digits.insert(digits.begin(), '1');
    } else {
      ++digits[i];
    }
  }
  std::string ip = digits.substr(0, digits.size() - d);
  while (!ip.empty() && ip[0] == '0') ip.erase(0, 1);
  std::string out = (std::signbit(v) && signVisible ? "-" : "") + ip + "." + digits.substr(digits.size() - d);
  if (static_cast<int>(out.size()) > w) return std::string(w, '*');
  return std::string(w - out.size(), ' ') + out;
}

TEST(FieldOutput, FloatFieldsMatchExactReference) {
  std::mt19937 gen(12345);
  std::uniform_int_distribution<std::uint32_t> bitsDist;
  std::uniform_int_distribution<int> dDist(0, 7);
  int compared = 0;
  for (int n = 0; n < 200000; ++n) {
    // random bit patterns restricted to magnitudes 1e-9 .. 1e7, plus exact ties k/2^m
    float v;
    if (n % 4 == 0) {
      v = static_cast<float>(static_cast<int>(bitsDist(gen) % 200001) - 100000) / 1024.0f;
    } else {
      const std::uint32_t bits = (bitsDist(gen) & 0x807FFFFFu) | ((97u + bitsDist(gen) % 60u) << 23);
      std::memcpy(&v, &bits, sizeof v);
    }
    const int d = dDist(gen);
    if (std::fabs(v) >= std::pow(10.0, 7 - d)) continue;
    const int w = 12;
    char got[16];
    detail::putFixed(got, w, d, v);
    ASSERT_EQ(std::string(got, w), referenceFixed(v, w, d)) << v << " d=" << d;
    ++compared;
  }
  EXPECT_GT(compared, 100000);
}

TEST(FieldOutput, FastAndExactPathsAgreeOnFloats) {
  // the double path runs the exact decimal expansion; a float within double digits must agree
  std::mt19937 gen(777);
  std::uniform_real_distribution<float> dist(-9999.0f, 9999.0f);
  for (int n = 0; n < 50000; ++n) {
    const float v = dist(gen) / static_cast<float>(1 << (n % 12));
    for (int d = 0; d <= 3; ++d) {
      char a[16], b[16];
      detail::putFixed(a, 14, d, v);
      detail::putFixed(b, 14, d, static_cast<double>(v));
      ASSERT_EQ(std::string(a, 14), std::string(b, 14)) << v << " d=" << d;
    }
  }
}

TEST(FormatOutput, LiteralsSkipsAndSlashes) {
  EXPECT_EQ(records(Format("('it''s',2X,'x')"), {}), (std::vector<std::string>{"it's  x"}));
  EXPECT_EQ(records(Format("(1X,'mean number of Hits=',F5.2,'    transmitted = ',F6.4,'    reflected = ',F5.3)"),
                    {0.0f, 1.0f, 0.0f}),
            (std::vector<std::string>{" mean number of Hits=  .00    transmitted = 1.0000    reflected =  .000"}));
  // columns skipped at the end of a record produce no blanks
  EXPECT_EQ(records(Format("('ab',5X)"), {}), (std::vector<std::string>{"ab"}));
  EXPECT_EQ(records(Format("(I2,5X/3X,I1)"), {1, 2}), (std::vector<std::string>{" 1", "   2"}));
  EXPECT_EQ(records(Format("(//)"), {}), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(records(Format("(A,3/A)"), {"a", "b"}), (std::vector<std::string>{"a", "", "", "b"}));
  EXPECT_EQ(records(Format(" ( 2 F7.2 , A ) "), {1.0f, -2.5f, " M"}),
            (std::vector<std::string>{"   1.00  -2.50 M"}));
}

TEST(FormatOutput, RepeatsAndNestedGroups) {
  EXPECT_EQ(records(Format("(3I2)"), {1, 2, 3}), (std::vector<std::string>{" 1 2 3"}));
  EXPECT_EQ(records(Format("(2(I1,'-'),'|')"), {1, 2}), (std::vector<std::string>{"1-2-|"}));
  EXPECT_EQ(records(Format("(2(I1,2('.',I1)),'!')"), {1, 2, 3, 4, 5, 6}),
            (std::vector<std::string>{"1.2.34.5.6!"}));
  const std::int32_t row[] = {1, 2, 3, 4};
  EXPECT_EQ(records(Format("(4I3)"), {std::span<const std::int32_t>(row)}),
            (std::vector<std::string>{"  1  2  3  4"}));
  const float pair[] = {0.5f, 1.25f};
  EXPECT_EQ(records(Format("(I2,2F6.2)"), {7, std::span<const float>(pair)}),
            (std::vector<std::string>{" 7   .50  1.25"}));
}

TEST(FormatOutput, HistogramRevertsToLastTopLevelGroup) {
  std::int32_t nevent[20];
  for (int i = 0; i < 20; ++i) nevent[i] = i * 3;
  const auto r = records(Format("(//5X,'Number of events with 0,1,2,...internal reflections'/(3X,10I6)/)"),
                         {std::span<const std::int32_t>(nevent)});
  const std::vector<std::string> expected = {
      "",
      "",
      "     Number of events with 0,1,2,...internal reflections",
      "        0     3     6     9    12    15    18    21    24    27",
      "",
      "       30    33    36    39    42    45    48    51    54    57",
      "",
  };
  EXPECT_EQ(r, expected);
  // the same with commas around the slashes
  EXPECT_EQ(records(Format("(/,/,5X,'Number of events with 0,1,2,...internal reflections',/,(3X,10I6),/)"),
                    {std::span<const std::int32_t>(nevent)}),
            expected);
}

TEST(FormatOutput, RevertsToTheStartWithoutGroupsAndKeepsGroupCounts) {
  EXPECT_EQ(records(Format("('<',I1)"), {1, 2, 3}), (std::vector<std::string>{"<1", "<2", "<3"}));
  EXPECT_EQ(records(Format("(I1,2(I2))"), {1, 2, 3, 4, 5}), (std::vector<std::string>{"1 2 3", " 4 5"}));
  // the last top-level group, not a nested one
  EXPECT_EQ(records(Format("('a',(I1,(I1)),'b',('c',I1))"), {1, 2, 3, 4, 5}),
            (std::vector<std::string>{"a12bc3", "c4", "c5"}));
}

TEST(FormatOutput, ItemsExhaustedStopAtNextDataDescriptor) {
  EXPECT_EQ(records(Format("(I2,' x',I2,' y')"), {1}), (std::vector<std::string>{" 1 x"}));
  EXPECT_EQ(records(Format("(A)"), {}), (std::vector<std::string>{""}));
  EXPECT_EQ(records(Format("('head',I3)"), {}), (std::vector<std::string>{"head"}));
  EXPECT_EQ(records(Format("(I2/)"), {5}), (std::vector<std::string>{" 5", ""}));
  EXPECT_EQ(records(Format("(A,/,/,/,/,/)"), {"t"}), (std::vector<std::string>{"t", "", "", "", "", ""}));
  EXPECT_EQ(records(Format("(10I3)"), {1, 2}), (std::vector<std::string>{"  1  2"}));
  EXPECT_EQ(records(Format("(1X,I4,I7,2X,16I4,/,14X,16I4,/,14X,16I4)"), {1, 2, 3}),
            (std::vector<std::string>{"    1      2     3"}));
}

TEST(FormatOutput, MisuseIsReportedLoudly) {
  EXPECT_THROW(records(Format("(I3)"), {1.5f}), std::logic_error);
  EXPECT_THROW(records(Format("(F5.2)"), {"x"}), std::logic_error);
  EXPECT_THROW(records(Format("(A)"), {3}), std::logic_error);
  EXPECT_THROW(records(Format("('x')"), {3}), std::logic_error);
}

TEST(FormatParse, MalformedFormatsNameThePosition) {
  const char* bad[] = {"I3",     "(I3",   "(I)",   "(F5)",  "(F5.)", "(Q3)",  "('abc)", "(I3))",
                       "(0I3)",  "(3'a')", "(0X)",  "(A0)",  "(2\\)", "(((((((((((((((((I1)))))))))))))))))"};
  for (const char* f : bad) EXPECT_THROW(Format{f}, std::invalid_argument) << f;
  try {
    Format f("(I3,Q)");
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("position 5"), std::string::npos) << e.what();
  }
}

TEST(FormatParse, CopiesAreIndependentAndLowerCaseIsAccepted) {
  Format a("(i2,f5.1,a)");
  Format b = a;
  a = Format("('z')");
  EXPECT_EQ(records(b, {1, 2.5f, "x"}), (std::vector<std::string>{" 1  2.5x"}));
  EXPECT_EQ(records(a, {}), (std::vector<std::string>{"z"}));
}

TEST(InternalRecord, OneRecordPaddedWithBlanks) {
  Text<12> t("previous content");
  writeInternal(t, Format("(A9,I7)"), {"Punkte = ", 12345});
  EXPECT_EQ(t.view(), "Punkte =   1");  // cut at the variable's length
  Text<20> u("xxxxxxxxxxxxxxxxxxxx");
  writeInternal(u, Format("(I3)"), {42});
  EXPECT_EQ(u.view(), " 42                 ");
  Text<31> bg;
  writeInternal(bg, Format("(F5.2,F5.2,F5.2,2X,A)"), {0.3f, 0.5f, 1.0f, "setrgbcolor"});
  EXPECT_EQ(bg.view(), "  .30  .50 1.00  setrgbcolor   ");
  Text<10> v;
  writeInternal(v, Format("(I2,I2,I2,2X,A)"), {1, 2, 3, "ab"});
  EXPECT_EQ(v.view(), " 1 2 3  ab");
  Text<16> p;
  writeInternal(p, Format("(2F7.2,A)"), {1.5f, 300.0f, " M"});
  EXPECT_EQ(p.view(), "   1.50 300.00 M");
  Text<4> q("abcd");
  writeInternal(q, Format("(I2/I2)"), {1, 2});
  EXPECT_EQ(q.view(), " 1  ");
}

}  // namespace
}  // namespace textio::test
