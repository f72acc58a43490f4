#include "textio/fields.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

namespace textio::detail {

namespace {

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10,
                             1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20};

void fill(char* dest, int w, char c) { std::memset(dest, c, static_cast<std::size_t>(w)); }

constexpr std::uint64_t kPow10u[] = {1ull,
                                     10ull,
                                     100ull,
                                     1000ull,
                                     10000ull,
                                     100000ull,
                                     1000000ull,
                                     10000000ull,
                                     100000000ull,
                                     1000000000ull,
                                     10000000000ull,
                                     100000000000ull,
                                     1000000000000ull,
                                     10000000000000ull,
                                     100000000000000ull,
                                     1000000000000000ull,
                                     10000000000000000ull,
                                     100000000000000000ull,
                                     1000000000000000000ull,
                                     10000000000000000000ull};

int digitCount(std::uint64_t v) {
  int n = 1;
  while (n < 20 && v >= kPow10u[n]) ++n;  // independent compares, no division chain
  return n;
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the last `count` decimal digits of v backwards before p, two at a time; moves p and
// leaves the remaining leading digits in v.
void putDigitsBackward(char*& p, std::uint64_t& v, int count) {
  if (v <= 0xFFFFFFFFu) {
    auto u = static_cast<std::uint32_t>(v);
    for (; count >= 2; count -= 2) {
      const std::uint32_t r = u % 100;
      u /= 100;
      *--p = kDigitPairs[2 * r + 1];
      *--p = kDigitPairs[2 * r];
    }
    if (count > 0) {
      *--p = static_cast<char>('0' + u % 10);
      u /= 10;
    }
    v = u;
    return;
  }
  for (; count > 0; --count) {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

// Writes NaN / Inf right-justified (no numeric field can hold them).
void putSpecial(char* dest, int w, bool isNan, bool negative) {
  const std::string_view s = isNan ? "NaN" : (negative ? "-Inf" : "Inf");
  if (static_cast<int>(s.size()) > w) {
    fill(dest, w, '*');
    return;
  }
  fill(dest, w, ' ');
  std::memcpy(dest + w - static_cast<int>(s.size()), s.data(), s.size());
}

// Writes the Fw.d field of the value mant * 10^(zeros - d) (zeros trailing zero digits after
// mant's digits), with an optional minus sign and no zero before the point.
void putScaled(char* dest, int w, int d, std::uint64_t mant, int zeros, bool negative) {
  const int len = mant == 0 ? 0 : digitCount(mant) + zeros;  // digits of the scaled integer
  const int intDigits = len > d ? len - d : 0;
  const int needed = (negative ? 1 : 0) + intDigits + 1 + d;
  if (needed > w) {
    fill(dest, w, '*');
    return;
  }
  for (int i = 0; i < w - needed; ++i) dest[i] = ' ';
  char* p = dest + w;  // from the right: trailing zeros, then mant's digits, then leading zeros
  if (zeros == 0) {
    // the common case: all digits come from mant
    putDigitsBackward(p, mant, d);
    *--p = '.';
    putDigitsBackward(p, mant, intDigits);
  } else {
    for (int i = 0; i < d; ++i) {
      if (zeros > 0) {
        *--p = '0';
        --zeros;
      } else {
        *--p = static_cast<char>('0' + mant % 10);
        mant /= 10;
      }
    }
    *--p = '.';
    for (int i = 0; i < intDigits; ++i) {
      if (zeros > 0) {
        *--p = '0';
        --zeros;
      } else {
        *--p = static_cast<char>('0' + mant % 10);
        mant /= 10;
      }
    }
  }
  if (negative) *--p = '-';
}

// Rounds the exact decimal of |v| to the weight 10^k, halves away from zero: returns the
// integer number of units of 10^k.
std::uint64_t roundDecimal(const Decimal& dec, int k) {
  if (dec.count == 0) return 0;
  const int m = dec.lead - k + 1;  // digits at or above weight 10^k
  if (m < 0) return 0;
  std::uint64_t v = 0;
  for (int i = 0; i < m; ++i) v = v * 10 + static_cast<std::uint64_t>(i < dec.count ? dec.digit[i] : 0);
  const int next = m < dec.count ? dec.digit[m] : 0;
  if (next >= 5) ++v;  // the next digit alone decides: an exact half goes away from zero
  return v;
}

template <class T>
void putFixedImpl(char* dest, int w, int d, T v) {
  constexpr bool isFloat = sizeof(T) == 4;
  constexpr int sig = isFloat ? kFloatDigits : kDoubleDigits;
  constexpr int mantBits = isFloat ? 24 : 53;
  if (std::isnan(v) || std::isinf(v)) {
    putSpecial(dest, w, std::isnan(v), std::signbit(v));
    return;
  }
  const bool negative = std::signbit(v);
  const double a = std::fabs(static_cast<double>(v));
  if constexpr (isFloat) {
    // Below 10^(7-d) the 7-digit cut never bites, and |v|*10^d is exact in double for d <= 7.
    if (d <= 7 && a < kPow10[7 - d]) {
      const double q = a * kPow10[d];
      const auto mant = static_cast<std::uint64_t>(q + 0.5);  // exact: q + 0.5 < 2^52
      // The minus sign stays for values from 10^-(d+1) up, even when they round to zero.
      putScaled(dest, w, d, mant, 0, negative && q * 10.0 >= 1.0);
      return;
    }
  }
  if (a == 0) {
    putScaled(dest, w, d, 0, 0, false);
    return;
  }
  Decimal dec;
  exactDecimal(a, mantBits, sig + 1, dec);
  // Last kept digit: the d-th decimal or the sig-th significant digit, whichever is coarser.
  const int k = std::max(-d, dec.lead - (sig - 1));
  const std::uint64_t mant = roundDecimal(dec, k);
  putScaled(dest, w, d, mant, k + d, negative && dec.lead >= -(d + 1));
}

// d.ddd...E+ee with `sig` significant digits, right-justified in w columns.
void putExponent(char* dest, int w, double a, bool negative, int sig, int mantBits) {
  char buf[40];
  int n = 0;
  std::uint64_t mant = 0;
  int exp10 = 0;
  if (a != 0) {
    Decimal dec;
    exactDecimal(a, mantBits, sig + 1, dec);
    mant = roundDecimal(dec, dec.lead - (sig - 1));
    exp10 = dec.lead;
    if (digitCount(mant) > sig) {  // 9.9999995 became 10.000000
      mant /= 10;
      ++exp10;
    }
  }
  if (negative && a != 0) buf[n++] = '-';
  char digits[24];
  for (int i = sig - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + mant % 10);
    mant /= 10;
  }
  buf[n++] = digits[0];
  buf[n++] = '.';
  for (int i = 1; i < sig; ++i) buf[n++] = digits[i];
  buf[n++] = 'E';
  buf[n++] = exp10 < 0 ? '-' : '+';
  const int e = std::abs(exp10);
  if (e >= 100) buf[n++] = static_cast<char>('0' + e / 100);
  buf[n++] = static_cast<char>('0' + e / 10 % 10);
  buf[n++] = static_cast<char>('0' + e % 10);
  if (n > w) {
    fill(dest, w, '*');
    return;
  }
  fill(dest, w - n, ' ');
  std::memcpy(dest + w - n, buf, static_cast<std::size_t>(n));
}

template <class T>
void putFreeRealImpl(char* dest, T v) {
  constexpr bool isFloat = sizeof(T) == 4;
  constexpr int w = isFloat ? kFreeFloatWidth : kFreeDoubleWidth;
  constexpr int sig = isFloat ? kFloatDigits : kDoubleDigits;
  if (std::isnan(v) || std::isinf(v)) {
    putSpecial(dest, w, std::isnan(v), std::signbit(v));
    return;
  }
  const double a = std::fabs(static_cast<double>(v));
  if (a >= 1.0 && a < 1e7) {
    putFixedImpl(dest, w, sig - 1, v);
    return;
  }
  putExponent(dest, w, a, std::signbit(v), sig, isFloat ? 24 : 53);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

template <class T>
Parse parseRealImpl(std::string_view s, T& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const std::size_t mantStart = i;
  int intDigits = 0;
  int fracDigits = 0;
  int firstWeight = 0;  // decimal weight of the first non-zero digit
  bool nonzero = false;
  bool point = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (isDigit(c)) {
      point ? ++fracDigits : ++intDigits;
      if (c != '0' && !nonzero) {
        nonzero = true;
        firstWeight = point ? -fracDigits : intDigits;  // integer part: fixed up below
      }
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (intDigits + fracDigits == 0) return Parse::Invalid;
  // A first non-zero digit in the integer part was counted from the left: turn into a weight.
  if (nonzero && firstWeight > 0) firstWeight = intDigits - firstWeight;
  const std::size_t mantEnd = i;
  long exponent = 0;
  if (i < s.size()) {
    const char e = s[i];
    if (e != 'e' && e != 'E' && e != 'd' && e != 'D') return Parse::Invalid;
    ++i;
    bool expNegative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) expNegative = s[i++] == '-';
    if (i >= s.size()) return Parse::Invalid;
    for (; i < s.size(); ++i) {
      if (!isDigit(s[i])) return Parse::Invalid;
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
    }
    if (expNegative) exponent = -exponent;
  }
  if (!nonzero) {
    out = negative ? -T(0) : T(0);
    return Parse::Ok;
  }
  // Sign-free mantissa with an 'e' exponent: the form from_chars reads.
  std::string text(s.substr(mantStart, mantEnd - mantStart));
  text += 'e';
  text += std::to_string(exponent);
  T value{};
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large is an error; too small becomes zero.
    if (firstWeight + exponent >= 0) return Parse::OutOfRange;
    value = T(0);
  } else if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
    return Parse::Invalid;
  }
  if (std::isinf(value)) return Parse::OutOfRange;
  out = negative ? -value : value;
  return Parse::Ok;
}

}  // namespace

void exactDecimal(double a, int mantissaBits, int keep, Decimal& out) {
  out.count = 0;
  out.lead = 0;
  if (a == 0) return;
  int e;
  std::frexp(a, &e);
  // a = M * 2^(e - mantissaBits) with an integer M: that many binary, hence decimal, places.
  const int places = std::max(0, mantissaBits - e);
  char buf[1500];
  const auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, places);
  const char* end = r.ptr;
  const char* dot = std::find(static_cast<const char*>(buf), end, '.');
  const char* p = buf;
  while (p < end && (*p == '0' || *p == '.')) ++p;
  out.lead = p < dot ? static_cast<int>(dot - p) - 1 : -static_cast<int>(p - dot);
  keep = std::min(keep, Decimal::kMaxKeep);
  for (; p < end && out.count < keep; ++p) {
    if (*p != '.') out.digit[out.count++] = static_cast<char>(*p - '0');
  }
}

void putInteger(char* dest, int w, std::int64_t v) {
  const bool negative = v < 0;
  std::uint64_t m = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  const int needed = digitCount(m) + (negative ? 1 : 0);
  if (needed > w) {
    fill(dest, w, '*');
    return;
  }
  fill(dest, w - needed, ' ');
  char* p = dest + w;
  do {
    *--p = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m != 0);
  if (negative) *--p = '-';
}

void putFixed(char* dest, int w, int d, float v) { putFixedImpl(dest, w, d, v); }
void putFixed(char* dest, int w, int d, double v) { putFixedImpl(dest, w, d, v); }
void putFreeReal(char* dest, float v) { putFreeRealImpl(dest, v); }
void putFreeReal(char* dest, double v) { putFreeRealImpl(dest, v); }

Parse parseInteger(std::string_view s, std::int64_t min, std::int64_t max, std::int64_t& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int base = 10;
  const std::size_t hash = s.find('#', i);
  if (hash != std::string_view::npos) {
    if (hash == i || hash - i > 2) return Parse::Invalid;
    base = 0;
    for (std::size_t j = i; j < hash; ++j) {
      if (!isDigit(s[j])) return Parse::Invalid;
      base = base * 10 + (s[j] - '0');
    }
    if (base < 2 || base > 36) return Parse::Invalid;
    i = hash + 1;
  }
  if (i >= s.size()) return Parse::Invalid;
  // Magnitude limit: |min| for negative values, max otherwise.
  const std::uint64_t limit = negative ? 0 - static_cast<std::uint64_t>(min) : static_cast<std::uint64_t>(max);
  std::uint64_t v = 0;
  bool tooLarge = false;
  for (; i < s.size(); ++i) {
    const int dv = digitValue(s[i]);
    if (dv >= base) return Parse::Invalid;
    if (!tooLarge) {
      v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(dv);
      if (v > limit) tooLarge = true;
    }
  }
  if (tooLarge) return Parse::OutOfRange;
  out = negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
  return Parse::Ok;
}

Parse parseReal(std::string_view s, float& out) { return parseRealImpl(s, out); }
Parse parseReal(std::string_view s, double& out) { return parseRealImpl(s, out); }

}  // namespace textio::detail
