// Formatted input (A, nX, /) and free-form input over in-memory records.
#include <gtest/gtest.h>

#include <cstdint>

#include "helpers.h"
#include "textio/errors.h"
#include "textio/reader.h"

namespace textio::test {
namespace {

using detail::ErrorKind;
using detail::StringSource;
using detail::TransferError;

void readF(const char* format, StringSource& src, std::initializer_list<InItem> items) {
  detail::readFormatted(detail::formatData(Format(format)), std::span<const InItem>(items.begin(), items.size()),
                        src);
}

void readL(StringSource& src, std::initializer_list<InItem> items) {
  detail::readFree(std::span<const InItem>(items.begin(), items.size()), src);
}

ErrorKind freeError(const char* text, std::initializer_list<InItem> items) {
  StringSource src(text);
  try {
    readL(src, items);
  } catch (const TransferError& e) {
    return e.kind;
  }
  ADD_FAILURE() << "no error for " << text;
  return ErrorKind::CannotRead;
}

TEST(FormattedInput, RecordsConsumedBySlashes) {
  struct Case {
    const char* format;
    const char* expectedText;  // what the A item receives
    const char* rest;          // records left afterwards
  };
  const char* file = "r1 abc\nr2 def\nr3\nr4\nr5\nr6\nr7\n";
  const Case cases[] = {
      {"(A)", "r1 abc  ", "r2 def\nr3\nr4\nr5\nr6\nr7\n"},
      {"(/A)", "r2 def  ", "r3\nr4\nr5\nr6\nr7\n"},
      {"(A/////)", "r1 abc  ", "r7\n"},
      {"(3X,A)", "abc     ", "r2 def\nr3\nr4\nr5\nr6\nr7\n"},
      {"(/3X,A/)", "def     ", "r4\nr5\nr6\nr7\n"},
      {"(A2)", "r1      ", "r2 def\nr3\nr4\nr5\nr6\nr7\n"},
      {"(A10)", " abc    ", "r2 def\nr3\nr4\nr5\nr6\nr7\n"},  // rightmost 8 of the 10-column field
  };
  for (const auto& c : cases) {
    StringSource src(file);
    Text<8> t("xxxxxxxx");
    readF(c.format, src, {t});
    EXPECT_EQ(t.view(), c.expectedText) << c.format;
    EXPECT_EQ(src.rest(), c.rest) << c.format;
  }
  StringSource src(file);
  readF("(//)", src, {});
  EXPECT_EQ(src.rest(), "r4\nr5\nr6\nr7\n");
  readF("(/)", src, {});
  EXPECT_EQ(src.rest(), "r6\nr7\n");
}

TEST(FormattedInput, HeadlineFromColumnSeventeen) {
  StringSource src("line one\r\n0123456789abcdefThe Headline\r\nline three\r\nnext\r\n");
  Text<71> headline;
  readF("(/16X,A/)", src, {headline});
  EXPECT_EQ(headline.trimmed(), "The Headline");
  EXPECT_EQ(headline.view().size(), 71u);
  EXPECT_EQ(src.rest(), "next\r\n");
}

TEST(FormattedInput, ShortRecordsPadWithBlanksAndEndOfFileFails) {
  StringSource src("ab\n\n");
  Text<5> a("zzzzz"), b("zzzzz");
  readF("(A)", src, {a});
  readF("(A)", src, {b});
  EXPECT_EQ(a.view(), "ab   ");
  EXPECT_EQ(b.view(), "     ");
  try {
    readF("(A)", src, {a});
    FAIL();
  } catch (const TransferError& e) {
    EXPECT_EQ(e.kind, ErrorKind::EndOfFile);
  }
  StringSource two("1\n2\n");
  EXPECT_THROW(readF("(//)", two, {}), TransferError);
}

TEST(FormattedInput, ItemsBeyondTheFormatTakeNewRecords) {
  StringSource src("aa\nbb\ncc\n");
  Text<2> x, y;
  readF("(A)", src, {x, y});
  EXPECT_EQ(x.view(), "aa");
  EXPECT_EQ(y.view(), "bb");
  EXPECT_EQ(src.rest(), "cc\n");
}

TEST(FreeInput, ElevenRealsOverThreeLines) {
  StringSource src("1 2 3 4\n5,6 , 7\t8\n9 10 11 12\nnext 1\n");
  float v[11] = {};
  readL(src, {std::span<float>(v)});
  for (int i = 0; i < 11; ++i) EXPECT_EQ(v[i], static_cast<float>(i + 1));
  EXPECT_EQ(src.rest(), "next 1\n");
}

TEST(FreeInput, RepeatsNullsAndSlash) {
  {
    StringSource src("3*0.5,2\n");
    float a = 9, b = 9, c = 9, d = 9;
    readL(src, {a, b, c, d});
    EXPECT_EQ(a, 0.5f);
    EXPECT_EQ(b, 0.5f);
    EXPECT_EQ(c, 0.5f);
    EXPECT_EQ(d, 2.0f);
  }
  {
    StringSource src("1,,3\n");
    std::int32_t a = 9, b = 9, c = 9;
    readL(src, {a, b, c});
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 9);
    EXPECT_EQ(c, 3);
  }
  {
    StringSource src("1 2 /\n4\n");
    std::int32_t a = 9, b = 9, c = 9, d = 9;
    readL(src, {a, b, c, d});
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 9);
    EXPECT_EQ(d, 9);
    EXPECT_EQ(src.rest(), "4\n");
  }
  {
    StringSource src(",5, ,2*,7 2*'ab'\n");
    std::int32_t a = 9, b = 9, c = 9, d = 9, e = 9, f = 9;
    Text<3> t1("zzz"), t2("zzz");
    readL(src, {a, b, c, d, e, f, t1, t2});
    EXPECT_EQ(a, 9);  // a comma first: a null value
    EXPECT_EQ(b, 5);
    EXPECT_EQ(c, 9);
    EXPECT_EQ(d, 9);
    EXPECT_EQ(e, 9);
    EXPECT_EQ(f, 7);
    EXPECT_EQ(t1.view(), "ab ");
    EXPECT_EQ(t2.view(), "ab ");
  }
  {
    StringSource src("4*1 2\n");
    std::int32_t a = 0, b = 0;
    readL(src, {a, b});  // the repeat covers more items than there are
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
  }
}

TEST(FreeInput, EmptyRecordsAreSkippedAndReadsWithoutItemsTakeOneRecord) {
  StringSource src("\n   \n\t\n 7\nskip me\n\n8 9\n");
  std::int32_t a = 0;
  readL(src, {a});
  EXPECT_EQ(a, 7);
  readL(src, {});
  EXPECT_EQ(src.rest(), "\n8 9\n");
  readL(src, {});  // even an empty record
  EXPECT_EQ(src.rest(), "8 9\n");
}

TEST(FreeInput, IntegerForms) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  const Case cases[] = {{"42", 42},       {"+7", 7},          {"-0", 0},           {"16#FF", 255},
                        {"16#ff", 255},   {"2#101", 5},       {"-8#17", -15},      {"36#Z", 35},
                        {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN}, {"007", 7}};
  for (const auto& c : cases) {
    StringSource src(c.text);
    std::int32_t v = 1234;
    readL(src, {v});
    EXPECT_EQ(v, c.value) << c.text;
  }
  StringSource s16("-32768 32767");
  std::int16_t a = 0, b = 0;
  readL(s16, {a, b});
  EXPECT_EQ(a, -32768);
  EXPECT_EQ(b, 32767);
}

TEST(FreeInput, RealForms) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {{"1.5", 1.5},      {"-2.5e-1", -0.25}, {"3", 3.0},        {".5", 0.5},
                        {"5.", 5.0},       {"1.5D2", 150.0},   {"1d-2", 0.01},    {"1.0E+05", 1e5},
                        {"+0.125", 0.125}, {"-0", 0.0},        {"1e-400", 0.0},    {"0.1", 0.1}};
  for (const auto& c : cases) {
    StringSource src(c.text);
    double d = 99;
    readL(src, {d});
    EXPECT_EQ(d, c.value) << c.text;
    StringSource src2(c.text);
    float f = 99;
    readL(src2, {f});
    EXPECT_EQ(f, static_cast<float>(c.value)) << c.text;
  }
  StringSource src("1e-40");
  float tiny = 1;
  readL(src, {tiny});
  EXPECT_EQ(tiny, 1e-40f);  // subnormal, correctly rounded
}

TEST(FreeInput, TextItems) {
  StringSource src("'it''s' , 'a,b/c'\n'toolongtext'\n");
  Text<6> a, b, c;
  readL(src, {a, b});
  readL(src, {c});
  EXPECT_EQ(a.view(), "it's  ");
  EXPECT_EQ(b.view(), "a,b/c ");
  EXPECT_EQ(c.view(), "toolon");
}

TEST(FreeInput, InvalidValues) {
  std::int32_t i = 0;
  std::int16_t s = 0;
  float f = 0;
  double d = 0;
  Text<4> t;
  EXPECT_EQ(freeError("1.5", {i}), ErrorKind::InvalidInteger);
  EXPECT_EQ(freeError("1e3", {i}), ErrorKind::InvalidInteger);
  EXPECT_EQ(freeError("abc", {i}), ErrorKind::InvalidInteger);
  EXPECT_EQ(freeError("+", {i}), ErrorKind::InvalidInteger);
  EXPECT_EQ(freeError("37#1", {i}), ErrorKind::InvalidInteger);
  EXPECT_EQ(freeError("2#2", {i}), ErrorKind::InvalidInteger);
  EXPECT_EQ(freeError("16#", {i}), ErrorKind::InvalidInteger);
  EXPECT_EQ(freeError("'5'", {i}), ErrorKind::InvalidInteger);
  EXPECT_EQ(freeError("2147483648", {i}), ErrorKind::IntegerOutOfRange);
  EXPECT_EQ(freeError("99999999999999999999999", {i}), ErrorKind::IntegerOutOfRange);
  EXPECT_EQ(freeError("40000", {s}), ErrorKind::IntegerOutOfRange);
  EXPECT_EQ(freeError("-32769", {s}), ErrorKind::IntegerOutOfRange);
  EXPECT_EQ(freeError("1e", {f}), ErrorKind::InvalidReal);
  EXPECT_EQ(freeError(".", {f}), ErrorKind::InvalidReal);
  EXPECT_EQ(freeError("1.2.3", {f}), ErrorKind::InvalidReal);
  EXPECT_EQ(freeError("x1", {d}), ErrorKind::InvalidReal);
  EXPECT_EQ(freeError("1e5x", {d}), ErrorKind::InvalidReal);
  EXPECT_EQ(freeError("1.0+5", {d}), ErrorKind::InvalidReal);
  EXPECT_EQ(freeError("1e50", {f}), ErrorKind::RealOutOfRange);
  EXPECT_EQ(freeError("1e400", {d}), ErrorKind::RealOutOfRange);
  EXPECT_EQ(freeError("0*5", {i}), ErrorKind::RepeatCount);
  EXPECT_EQ(freeError("-2*5", {i}), ErrorKind::RepeatCount);
  EXPECT_EQ(freeError("abc", {t}), ErrorKind::InvalidText);
  EXPECT_EQ(freeError("1 2\n", {i, i, i}), ErrorKind::EndOfFile);
  EXPECT_EQ(freeError("", {}), ErrorKind::EndOfFile);
}

}  // namespace
}  // namespace textio::test
