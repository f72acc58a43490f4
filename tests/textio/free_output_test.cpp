// Free-form output: fields of 11 and 15 columns, the extra blank between numbers, the F and E
// forms of a real, records of 79 columns after the leading blank.
#include <gtest/gtest.h>

#include <cmath>

#include "helpers.h"

namespace textio::test {
namespace {

using Records = std::vector<std::string>;

TEST(FreeOutput, TextAndIntegers) {
  EXPECT_EQ(freeRecords({"raytracing analysis(0/1) ?"}), (Records{" raytracing analysis(0/1) ?"}));
  EXPECT_EQ(freeRecords({}), (Records{" "}));
  EXPECT_EQ(freeRecords({20000}), (Records{"       20000"}));
  EXPECT_EQ(freeRecords({1, -2}), (Records{"           1          -2"}));
  EXPECT_EQ(freeRecords({"n=", 5, "m=", 6}), (Records{" n=          5m=           6"}));
  EXPECT_EQ(freeRecords({std::int16_t{-7}}), (Records{"          -7"}));
  EXPECT_EQ(freeRecords({"\a"}), (Records{" \a"}));
  EXPECT_EQ(freeRecords({INT32_MIN}), (Records{" -2147483648"}));
}

TEST(FreeOutput, SinglePrecisionReals) {
  struct Case {
    float v;
    const char* field;
  };
  const Case cases[] = {
      {1.5f, "       1.500000"},      {-1.0f, "      -1.000000"},    {1234567.0f, " 1234567.000000"},
      {9999999.0f, " 9999999.000000"}, {123.456f, "     123.456000"},  {0.5f, "   5.000000E-01"},
      {-0.001f, "  -1.000000E-03"},   {1e7f, "   1.000000E+07"},    {3.4e38f, "   3.400000E+38"},
      {1e-45f, "   1.401298E-45"},    {0.0f, "   0.000000E+00"},    {-0.0f, "   0.000000E+00"},
      {0.99999994f, "   9.999999E-01"}, {0.12345675f, "   1.234567E-01"}, {0.015625f, "   1.562500E-02"},
      {1.00000005e-3f, "   1.000000E-03"}, {9.9999997e-4f, "   9.999999E-04"}, {0.12345678f, "   1.234568E-01"}, {std::nanf(""), "            NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(freeRecords({c.v}), (Records{std::string(" ") + c.field})) << c.field;
  EXPECT_EQ(freeRecords({1.0f, 2.0f}), (Records{"        1.000000        2.000000"}));
}

TEST(FreeOutput, DoublePrecisionReals) {
  EXPECT_EQ(freeRecords({0.1}), (Records{"    1.000000000000000E-01"}));
  EXPECT_EQ(freeRecords({2.5}), (Records{"        2.500000000000000"}));
  EXPECT_EQ(freeRecords({-1e300}), (Records{"  -1.000000000000000E+300"}));
}

TEST(FreeOutput, RecordsEndAfterSeventyNineColumns) {
  // every further number takes 12 columns: six fit behind the leading blank, the seventh does not
  const auto r = freeRecords({1, 2, 3, 4, 5, 6, 7});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].size(), 72u);
  EXPECT_EQ(r[1], "            7");
  const std::string text(100, 'x');
  const auto t = freeRecords({text});
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0], " " + std::string(79, 'x'));
  EXPECT_EQ(t[1], " " + std::string(21, 'x'));
  // exactly 79 characters fill one record; nothing follows
  EXPECT_EQ(freeRecords({std::string(79, 'y')}), (Records{" " + std::string(79, 'y')}));
  const auto m = freeRecords({std::string(70, 'z'), 12});
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[1], "          12");  // still the first number: no extra blank
}

}  // namespace
}  // namespace textio::test
