// Single-precision elementary functions with a fixed result on every machine: each returns the
// correctly rounded single value of the double-precision function at the exact argument, i.e.
// float(std::f(double(x))). The checked forms raise textio::MathFault on a domain error or a
// singularity, as the run-time library of the programs did.
//
// sin, cos, tan, asin, acos and log are computed by a short double-precision kernel (argument
// reduction, then a minimax polynomial or a Pade approximant; tools/elementary_coefficients.sollya,
// tools/elementary_tan_pade.py, tools/elementary_log_table.py) whose error bound is known. When
// every double within that bound rounds to the same float, that float is the answer: the true value
// and the library's double result (within one ulp of it) both lie within the bound, and rounding is
// monotonic. Otherwise, and for arguments the kernel does not cover, the library is called; this is
// rare (a few in a million). tools/check_elementary.cpp confirms the agreement over all 2^32 floats.
// atan and atan2 are the library's; sqrt and fmod are exact in single precision already.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "textio/faults.h"

namespace platform {
namespace detail {

// The library, called where the kernel cannot decide (elementary.cpp; out of line so that the fast
// paths stay small where they are inlined).
[[gnu::cold]] float sinLibrary(float x);
[[gnu::cold]] float cosLibrary(float x);
[[gnu::cold]] float tanLibrary(float x);
[[gnu::cold]] float asinLibrary(float x);
[[gnu::cold]] float acosLibrary(float x);
[[gnu::cold]] float logLibrary(float x);

// A kernel's verdict: the float, valid when ok.
struct Rounded {
  float value;
  bool ok;
};

// Bound on a kernel's error (its own and the library's, relative) in units of the last place of the
// double result: |y| < 2^53 ulp(y).
constexpr std::uint32_t ulpsOf(double relativeError) {
  return static_cast<std::uint32_t>(relativeError * 0x1p53) + 1;
}

// y is within `slack` ulps of both the true value and the library's double result, and float(y) is a
// normal float. Doubles round to another float only across a midpoint between two floats, which
// has the low 29 bits of the significand equal to 2^28; if none lies within the slack, the library's
// result rounds like y (rounding is monotonic).
inline Rounded roundWithin(double y, std::uint32_t slack) {
  const auto low = static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(y));
  const bool ok = ((low + slack - 0x10000000u) & 0x1fffffffu) > 2 * slack;
  return {static_cast<float>(y), ok};
}


// --- sin, cos, tan -------------------------------------------------------------------------------

// Arguments below this are reduced; larger ones go to the library.
inline constexpr float kReduceLimit = 0x1p13f;
// 2/pi = kTwoOverPiHi + kTwoOverPiLo; the 29-bit high part times a float is exact.
inline constexpr double kTwoOverPiHi = 0x1.45f306ep-1;
inline constexpr double kTwoOverPiLo = -0x1.b1bbead603d8bp-32;
// The reduced argument's error beyond its last rounding is |x| * (|2/pi - hi - lo| (2^-85.0) + half
// an ulp of x*lo) < 2^-71.0 quarter turns, and |u| >= 2^-28.5 for every float below kReduceLimit
// (the nearest to a multiple of pi/2 is 252.898...): at most 2^-42.5 relative, 2^-41.9 for tan.
// sin polynomial 2^-47.6, cos 2^-43.4, tan 2^-42.3 relative; with the roundings and the
// library's ulp:
inline constexpr std::uint32_t kSinCosSlack = ulpsOf(0x1.6a09e667f3bcdp-42);  // 2^-41.5
inline constexpr std::uint32_t kTanSlack = ulpsOf(0x1p-41);

// x = (k + u)*pi/2 with |u| <= 1/2 * (1 + 2^-20), for |x| < kReduceLimit; q = k mod 4. k is the
// integer nearest to x*hi (exact), so x*hi - k is exact too.
struct Quadrant {
  double u;  // quarter turns
  unsigned q;
};
inline Quadrant reduceQuadrant(float x) {
  constexpr double kRoundShift = 0x1.8p52;  // adding and subtracting it rounds to an integer
  const double xd = x;
  const double turns = xd * kTwoOverPiHi;
  const double shifted = turns + kRoundShift;
  const double k = shifted - kRoundShift;
  const auto q = static_cast<unsigned>(std::bit_cast<std::uint64_t>(shifted));
  return {(turns - k) + xd * kTwoOverPiLo, q};
}

// sin(h u)/(h u) - 1 (row 0) and cos(h u) - 1 (row 1) as t*P(t), h = pi/2, t = u^2.
inline constexpr double kSinCosPoly[2][5] = {
    {-0x1.a51a66252cafbp-2, 0x1.9f9cb3fbfe962p-5, -0x1.86a8dcaef626fp-9, 0x1.ac60380683602p-14,
     -0x1.2ff0d94bd4794p-19},
    {-0x1.3bd3cc9bd806cp0, 0x1.03c1f076c5653p-2, -0x1.55d3bb4aff519p-6, 0x1.e1e85bdf2d963p-11,
     -0x1.a1084b087531bp-16},
};
// P(t), grouped for a short dependency chain.
inline double sinCosPoly(const double (&p)[5], double t) {
  const double t2 = t * t;
  return ((p[0] + p[1] * t) + p[2] * t2) + (t2 * t) * (p[3] + p[4] * t);
}

// sin((u + q)*pi/2) = v*(1 + t*P(t)) with v = +-h u (sin row) for even q and v = +-1 (cos row)
// for odd q: one polynomial whichever the quadrant.
inline constexpr double kPio2 = 0x1.921fb54442d18p0;
inline constexpr double kQuadrantU[4] = {kPio2, 0.0, -kPio2, 0.0};
inline constexpr double kQuadrantOne[4] = {0.0, 1.0, 0.0, -1.0};
inline Rounded sinOfQuadrant(Quadrant a) {
  const unsigned q = a.q & 3u;
  const double t = a.u * a.u;
  const double v = a.u * kQuadrantU[q] + kQuadrantOne[q];
  const double y = v + (v * t) * sinCosPoly(kSinCosPoly[q & 1u], t);
  return roundWithin(y, kSinCosSlack);
}

// tan(u*pi/2) = uN(t)/D(t), from the [3/3] Pade approximant of tan(r)/r in r^2 (relative error
// 2^-42.28 for |u| <= 1/2, coefficients rounded to double; tools/elementary_tan_pade.py).
// tan((u + q)*pi/2) = uN/D for even q, -D/(uN) for odd q.
inline constexpr double kTanN0 = 0x1.921fb54442d18p+0, kTanN1 = -0x1.fcd229d265fe2p-2,
                        kTanN2 = 0x1.b6458434d6d7ep-6, kTanN3 = -0x1.6e2f802d8e6f7p-13;
inline constexpr double kTanD1 = -0x1.23886e19bf1bap+0, kTanD2 = 0x1.22a349f72bf11p-3,
                        kTanD3 = -0x1.97f630cd08f30p-9;
// num = (a*u)*N + b*D, den = (c*u)*N + d*D, by the parity of q: {a, b, c, d}.
inline constexpr double kTanSelect[2][4] = {{1.0, 0.0, 0.0, 1.0}, {0.0, -1.0, 1.0, 0.0}};
inline Rounded tanOfQuadrant(Quadrant a) {
  const double t = a.u * a.u;
  const double t2 = t * t;
  const double n = (kTanN0 + kTanN1 * t) + t2 * (kTanN2 + kTanN3 * t);
  const double d = (1.0 + kTanD1 * t) + t2 * (kTanD2 + kTanD3 * t);
  const double* w = kTanSelect[a.q & 1u];
  const double num = (w[0] * a.u) * n + w[1] * d;
  const double den = (w[2] * a.u) * n + w[3] * d;
  return roundWithin(num / den, kTanSlack);
}

// --- asin, acos ---------------------------------------------------------------------------------

// Relative error of asin on [0, 1/2]: polynomial 2^-39.86; the reconstruction pi/2 - 2*asin(s)
// doubles it at most; plus rounding and the library's ulp.
inline constexpr std::uint32_t kAsinSlack = ulpsOf(0x1.6a09e667f3bcdp-39);  // 2^-38.5
inline constexpr double kPi = 0x1.921fb54442d18p1;

// b*asin(s)/s = b + (b*w)*A(w) for s in [0, 1/2], w = s*s, b = +-1 or +-2 (b*w is exact),
// Estrin's form. Needs no s, so that it runs beside the square root.
inline double asinOverS(double w, double b) {
  constexpr double A1 = 0x1.555555479bf87p-3, A2 = 0x1.333340bc1a0eep-4,
                   A3 = 0x1.6db24eb80c43cp-5, A4 = 0x1.f2836da3c4908p-6,
                   A5 = 0x1.663412c731ac1p-6, A6 = 0x1.527a6d44ff4afp-6,
                   A7 = 0x1.fec144b700e2dp-10, A8 = 0x1.0ddc06cb549eap-5;
  const double w2 = w * w;
  const double w4 = w2 * w2;
  const double p =
      ((A1 + A2 * w) + w2 * (A3 + A4 * w)) + w4 * ((A5 + A6 * w) + w2 * (A7 + A8 * w));
  return b + (b * w) * p;
}

// For |x| <= 1/2: s = |x|, w = x^2. Above: asin|x| = pi/2 - 2*asin(s) with w = (1-|x|)/2 (exact)
// and s = sqrt(w). The smaller of the two w is the right one, and sqrt(x^2) is |x| exactly, so
// neither needs a branch.
struct AsinParts {
  double s, w;
  bool folded;  // |x| > 1/2
};
inline AsinParts asinParts(float x) {
  const double ax = std::fabs(static_cast<double>(x));
  const double wFolded = (1.0 - ax) * 0.5;
  const double wPlain = ax * ax;
  const bool folded = wFolded < wPlain;
  const double w = folded ? wFolded : wPlain;
  return {std::sqrt(w), w, folded};
}

// asin x and acos x are A + B*a with a = asin(s), by the fold and the sign of x (index
// 2*folded + signbit):
//   asin: a, -a, pi/2 - 2a, -pi/2 + 2a;   acos: pi/2 - a, pi/2 + a, 2a, pi - 2a.
// Evaluated as A + s*(B*asin(s)/s): only one multiply and one add wait for the square root.
inline constexpr double kAsinBase[4] = {0.0, 0.0, kPio2, -kPio2};
inline constexpr double kAsinScale[4] = {1.0, -1.0, -2.0, 2.0};
inline constexpr double kAcosBase[4] = {kPio2, kPio2, 0.0, kPi};
inline constexpr double kAcosScale[4] = {-1.0, 1.0, 2.0, -2.0};
inline unsigned asinCase(float x, bool folded) {
  return 2u * static_cast<unsigned>(folded) + (std::bit_cast<std::uint32_t>(x) >> 31);
}
inline Rounded asinFast(float x) {
  const AsinParts p = asinParts(x);
  const unsigned i = asinCase(x, p.folded);
  return roundWithin(kAsinBase[i] + p.s * asinOverS(p.w, kAsinScale[i]), kAsinSlack);
}
inline Rounded acosFast(float x) {
  const AsinParts p = asinParts(x);
  const unsigned i = asinCase(x, p.folded);
  return roundWithin(kAcosBase[i] + p.s * asinOverS(p.w, kAcosScale[i]), kAsinSlack);
}

// --- log -----------------------------------------------------------------------------------------

// x = 2^k * z with z in [0.69921875, 1.3984375) (bit patterns from kLogBase); z falls into one of
// 64 intervals of 2^17 patterns, each with a centre c: log x = k*log 2 + log c + log(1 + r),
// r = z*(1/c) - 1 exact, |r| < 2^-7.
inline constexpr std::uint32_t kLogBase = 0x3f330000u;
struct LogEntry {
  double invc, logc;
};
inline constexpr LogEntry kLogTable[64] = {
    {0x1.6c16c16000000p+0, -0x1.68ac83c7c6a14p-2},
    {0x1.6816816000000p+0, -0x1.5d5bddde95f30p-2},
    {0x1.642c85a000000p+0, -0x1.522ae09f8a3d8p-2},
    {0x1.6058160000000p+0, -0x1.4718dc171c41bp-2},
    {0x1.5c9882c000000p+0, -0x1.3c25278733184p-2},
    {0x1.58ed230000000p+0, -0x1.314f1e0535ce4p-2},
    {0x1.5555556000000p+0, -0x1.269621334db92p-2},
    {0x1.51d07ea000000p+0, -0x1.1bf9960aa6b95p-2},
    {0x1.4e5e0a8000000p+0, -0x1.1178e84a7e47cp-2},
    {0x1.4afd6a0000000p+0, -0x1.071385f4d5862p-2},
    {0x1.47ae148000000p+0, -0x1.f991c6eb3b379p-3},
    {0x1.446f866000000p+0, -0x1.e530f03c71012p-3},
    {0x1.4141414000000p+0, -0x1.d1037f1e55e7bp-3},
    {0x1.3e22cbc000000p+0, -0x1.bd087327bd8adp-3},
    {0x1.3b13b14000000p+0, -0x1.a93ed3e8ad9e3p-3},
    {0x1.3813814000000p+0, -0x1.95a5ae037017fp-3},
    {0x1.3521cfc000000p+0, -0x1.823c16ad1a3c2p-3},
    {0x1.323e34a000000p+0, -0x1.6f0128a556abcp-3},
    {0x1.2f684be000000p+0, -0x1.5bf406dd43db2p-3},
    {0x1.2c9fb4e000000p+0, -0x1.4913d8693b561p-3},
    {0x1.29e412a000000p+0, -0x1.365fcb0d59016p-3},
    {0x1.27350b8000000p+0, -0x1.23d7126c9c202p-3},
    {0x1.2492492000000p+0, -0x1.1178e8027e47cp-3},
    {0x1.21fb782000000p+0, -0x1.fe891461bd565p-4},
    {0x1.1f7047e000000p+0, -0x1.da727670446a2p-4},
    {0x1.1cf06ae000000p+0, -0x1.b6ac892ed5b1cp-4},
    {0x1.1a7b962000000p+0, -0x1.9335e6a594988p-4},
    {0x1.1811812000000p+0, -0x1.700d3122ac0e1p-4},
    {0x1.15b1e60000000p+0, -0x1.4d31165207eacp-4},
    {0x1.135c812000000p+0, -0x1.2aa04b00717a4p-4},
    {0x1.1111112000000p+0, -0x1.08598c39e3a06p-4},
    {0x1.0ecf56c000000p+0, -0x1.ccb73d0ddb2ccp-5},
    {0x1.0c97150000000p+0, -0x1.894aa1c9fb343p-5},
    {0x1.0a6810a000000p+0, -0x1.466aec7ade3e9p-5},
    {0x1.0842108000000p+0, -0x1.0415d81e74444p-5},
    {0x1.0624dd2000000p+0, -0x1.84924edc8cabdp-6},
    {0x1.0410410000000p+0, -0x1.0205648935847p-6},
    {0x1.0204082000000p+0, -0x1.01015f388de6dp-7},
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.f81f820000000p-1, 0x1.fc0a890fc03e4p-7},
    {0x1.f07c1f0000000p-1, 0x1.f829b1e783300p-6},
    {0x1.e9131ac000000p-1, 0x1.77458f532dcfcp-5},
    {0x1.e1e1e1e000000p-1, 0x1.f0a30c21162a6p-5},
    {0x1.dae6076000000p-1, 0x1.341d79c5bd1d1p-4},
    {0x1.d41d41e000000p-1, 0x1.6f0d284656b4cp-4},
    {0x1.cd8568a000000p-1, 0x1.a926d318ad564p-4},
    {0x1.c71c71c000000p-1, 0x1.e2707722af2e6p-4},
    {0x1.c0e0704000000p-1, 0x1.0d77e7a908e59p-3},
    {0x1.bacf914000000p-1, 0x1.29552fb9ff523p-3},
    {0x1.b4e81b4000000p-1, 0x1.44d2b710b7d1ep-3},
    {0x1.af286bc000000p-1, 0x1.5ff3073a793d4p-3},
    {0x1.a98ef60000000p-1, 0x1.7ab890410d909p-3},
    {0x1.a41a41a000000p-1, 0x1.9525a9e3456b4p-3},
    {0x1.9ec8e96000000p-1, 0x1.af3c949e0bff3p-3},
    {0x1.999999a000000p-1, 0x1.c8ff7c59a9a22p-3},
    {0x1.948b0fc000000p-1, 0x1.e2707726af2e6p-3},
    {0x1.8f9c190000000p-1, 0x1.fb9186b5e3e2bp-3},
    {0x1.8acb910000000p-1, 0x1.0a324e0f390e3p-2},
    {0x1.8618618000000p-1, 0x1.1675cacaba60ep-2},
    {0x1.8181818000000p-1, 0x1.22941fc0f7966p-2},
    {0x1.7d05f42000000p-1, 0x1.2e8e2b9811d31p-2},
    {0x1.78a4c82000000p-1, 0x1.3a64c53f945eap-2},
    {0x1.745d174000000p-1, 0x1.4618bc31c5ec2p-2},
    {0x1.702e05c000000p-1, 0x1.51aad874df82dp-2},
};
inline constexpr double kLn2 = 0x1.62e42fefa39efp-1;
// Relative error: polynomial 2^-41.6 (at most doubled where log c or k is nonzero, since |log x| >=
// 2^-8 there), the roundings of the sum (2^-45 relative in the worst case) and the library's ulp.
inline constexpr std::uint32_t kLogSlack = ulpsOf(0x1p-40);

// log for a positive normal or subnormal x.
inline Rounded logFast(std::uint32_t ix) {
  constexpr double L1 = -0x1.fffffffccdf1dp-2, L2 = 0x1.5555556e12c58p-2,
                   L3 = -0x1.0003453e500e7p-2, L4 = 0x1.99894b711c9f8p-3;
  const std::uint32_t offset = ix - kLogBase;
  const int k = static_cast<std::int32_t>(offset) >> 23;
  const LogEntry& e = kLogTable[(offset >> 17) % 64u];
  const double z = std::bit_cast<float>(ix - (offset & 0xff800000u));
  const double r = z * e.invc - 1.0;
  const double r2 = r * r;
  // ((k log 2 + log c) + r) + r^2*(L1 + L2 r) + r^4*(L3 + L4 r): the table part is ready early.
  const double head = (static_cast<double>(k) * kLn2 + e.logc) + r;
  const double y = (head + r2 * (L1 + L2 * r)) + (r2 * r2) * (L3 + L4 * r);
  return roundWithin(y, kLogSlack);
}

// --- the functions without domain checks (what the exhaustive check runs over) ------------------

// Bit patterns of |x| for the range tests.
inline std::uint32_t magnitudeBits(float x) { return std::bit_cast<std::uint32_t>(x) & 0x7fffffffu; }
inline constexpr std::uint32_t kTinyBits = 0x39800000u;    // 2^-12
inline constexpr std::uint32_t kReduceBits = 0x46000000u;  // kReduceLimit = 2^13

// Below 2^-12, sin x, tan x and asin x round to x: x^3/3 is below half an ulp of x.
inline float sinKernel(float x) {
  const std::uint32_t ax = magnitudeBits(x);
  if (ax - kTinyBits < kReduceBits - kTinyBits) [[likely]] {
    const Rounded y = sinOfQuadrant(reduceQuadrant(x));
    if (y.ok) [[likely]] return y.value;
  } else if (ax < kTinyBits) {
    return x;
  }
  return sinLibrary(x);
}

inline float cosKernel(float x) {
  if (magnitudeBits(x) < kReduceBits) [[likely]] {
    Quadrant a = reduceQuadrant(x);
    a.q += 1;  // cos x = sin(x + pi/2)
    const Rounded y = sinOfQuadrant(a);
    if (y.ok) [[likely]] return y.value;
  }
  return cosLibrary(x);
}

inline float tanKernel(float x) {
  const std::uint32_t ax = magnitudeBits(x);
  if (ax - kTinyBits < kReduceBits - kTinyBits) [[likely]] {
    const Rounded y = tanOfQuadrant(reduceQuadrant(x));
    if (y.ok) [[likely]] return y.value;
  } else if (ax < kTinyBits) {
    return x;
  }
  return tanLibrary(x);
}

// For |x| <= 1.
inline float asinInDomain(float x) {
  if (magnitudeBits(x) < kTinyBits) return x;
  const Rounded y = asinFast(x);
  if (y.ok) [[likely]] return y.value;
  return asinLibrary(x);
}
inline float asinKernel(float x) { return std::fabs(x) <= 1.0f ? asinInDomain(x) : asinLibrary(x); }

// For |x| <= 1.
inline float acosInDomain(float x) {
  const Rounded y = acosFast(x);
  if (y.ok) [[likely]] return y.value;
  return acosLibrary(x);
}
inline float acosKernel(float x) { return std::fabs(x) <= 1.0f ? acosInDomain(x) : acosLibrary(x); }

inline float sqrtKernel(float x) { return std::sqrt(x); }

// Positive normal finite floats: bit patterns 0x00800000 to 0x7f7fffff.
inline bool isPositiveNormal(std::uint32_t ix) { return ix - 0x00800000u < 0x7f000000u; }

inline float logKernel(float x) {
  std::uint32_t ix = std::bit_cast<std::uint32_t>(x);
  if (!isPositiveNormal(ix)) [[unlikely]] {
    // Zero, negative, infinite or NaN: the library. Subnormal: scale into the normal range.
    if (ix == 0 || ix >= 0x7f800000u) return logLibrary(x);
    ix = std::bit_cast<std::uint32_t>(x * 0x1p23f) - (23u << 23);
  }
  const Rounded y = logFast(ix);
  if (y.ok) [[likely]] return y.value;
  return logLibrary(x);
}

// flog for the arguments that are not positive normal floats: the faults, or logKernel.
[[gnu::cold]] float logOfUnusual(float x);

}  // namespace detail

inline float fsin(float x) { return detail::sinKernel(x); }
inline float fcos(float x) { return detail::cosKernel(x); }
inline float ftan(float x) { return detail::tanKernel(x); }
inline float fatan(float x) { return static_cast<float>(std::atan(static_cast<double>(x))); }
inline float fatan2(float y, float x) {
  return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}
// The single square root is correctly rounded, and rounding the double root to single gives the
// same float (53 >= 2*24 + 2), so no double is needed.
inline float fsqrt(float x) {
  if (x < 0.0f) throw textio::MathFault{"sqrt", textio::MathFault::Kind::Domain};
  return detail::sqrtKernel(x);
}
inline float facos(float x) {
  if (!(std::fabs(x) <= 1.0f)) throw textio::MathFault{"acos", textio::MathFault::Kind::Domain};
  return detail::acosInDomain(x);
}
inline float fasin(float x) {
  if (!(std::fabs(x) <= 1.0f)) throw textio::MathFault{"asin", textio::MathFault::Kind::Domain};
  return detail::asinInDomain(x);
}
// log(0) is a singularity, log of a negative number a domain error.
inline float flog(float x) {
  const auto ix = std::bit_cast<std::uint32_t>(x);
  if (!detail::isPositiveNormal(ix)) [[unlikely]] return detail::logOfUnusual(x);
  const detail::Rounded y = detail::logFast(ix);
  if (y.ok) [[likely]] return y.value;
  return detail::logLibrary(x);
}
// The exact real remainder a - m*trunc(a/m), with the sign of a.
inline float famod(float a, float m) { return std::fmod(a, m); }

}  // namespace platform
