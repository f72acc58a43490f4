// Conversions between numbers and the characters of one field: Iw, Fw.d, the free-form output
// fields, and the numeric values of free-form input. Output is exact: a real is rounded on its exact
// stored binary value, halves away from zero, after cutting it to 7 (single) or 16 (double)
// significant digits.
#pragma once

#include <cstdint>
#include <string_view>

namespace textio::detail {

// Significant digits taken from a single- and a double-precision value.
inline constexpr int kFloatDigits = 7;
inline constexpr int kDoubleDigits = 16;

// Field widths of free-form output.
inline constexpr int kFreeIntegerWidth = 11;
inline constexpr int kFreeFloatWidth = 15;
inline constexpr int kFreeDoubleWidth = 24;

// Iw: exactly w characters at dest.
void putInteger(char* dest, int w, std::int64_t v);
// Fw.d: exactly w characters at dest.
void putFixed(char* dest, int w, int d, float v);
void putFixed(char* dest, int w, int d, double v);
// Free-form fields: exactly kFreeFloatWidth / kFreeDoubleWidth characters at dest.
void putFreeReal(char* dest, float v);
void putFreeReal(char* dest, double v);

// The exact decimal value of |v| reduced to its first `keep` significant digits (truncated, not
// rounded): digit[i] has the weight 10^(lead - i). count is 0 for zero.
struct Decimal {
  static constexpr int kMaxKeep = 20;
  char digit[kMaxKeep];
  int count;
  int lead;
};
void exactDecimal(double absValue, int mantissaBits, int keep, Decimal& out);

enum class Parse { Ok, Invalid, OutOfRange };
// Optional sign, then decimal digits or base#digits (base 2..36).
Parse parseInteger(std::string_view s, std::int64_t min, std::int64_t max, std::int64_t& out);
// Optional sign, digits with optional point and fraction, optional E or D exponent.
Parse parseReal(std::string_view s, float& out);
Parse parseReal(std::string_view s, double& out);

}  // namespace textio::detail
