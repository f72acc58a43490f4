// Two elementary functions for the price of about one: sin and cos of one angle, and sin and tan
// of two angles, with the two values computed side by side in the two double lanes of an SSE2
// register. Every result has the bits of the single function of platform/elementary.h
// (float(std::f(double(x)))), so a caller may use either form.
//
// Each lane runs the kernel of elementary.h operation for operation (the same reduction to quarter
// turns, the same polynomial or Pade form with the same coefficients and the same rounding test);
// IEEE arithmetic gives a lane the bits of the scalar kernel. A lane the kernel cannot decide, and
// arguments outside the kernel's range, go to the single functions. The constants are kept here
// rather than borrowed, so that this header stays exact on its own if elementary.h changes its
// kernels. tools/check_elementary_pairs.cpp confirms the agreement over all 2^32 floats.
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cstdint>

#include "platform/elementary.h"

namespace platform {

struct SinCos {
  float s, c;
};
struct SinTan2 {
  float sinX, sinY, tanX, tanY;
};

namespace pairs {

// 2/pi = hi + lo; the 29-bit high part times a float is exact.
inline constexpr double kTwoOverPiHi = 0x1.45f306ep-1;
inline constexpr double kTwoOverPiLo = -0x1.b1bbead603d8bp-32;
inline constexpr double kPio2 = 0x1.921fb54442d18p0;
// Error bounds of the kernels in ulps of the double result (see elementary.h for their terms).
inline constexpr std::uint32_t kSinCosSlack = static_cast<std::uint32_t>(0x1.6a09e667f3bcdp-42 * 0x1p53) + 1;
inline constexpr std::uint32_t kTanSlack = static_cast<std::uint32_t>(0x1p-41 * 0x1p53) + 1;
// |x| in [2^-12, 2^13): the range the kernels reduce (below it sin and tan round to x).
inline constexpr std::uint32_t kTinyBits = 0x39800000u;
inline constexpr std::uint32_t kReduceBits = 0x46000000u;

// Rows of sin(h u)/(h u) - 1 (parity 0) and cos(h u) - 1 (parity 1) as t*P(t), h = pi/2, t = u^2.
inline constexpr double kSinCosPoly[2][5] = {
    {-0x1.a51a66252cafbp-2, 0x1.9f9cb3fbfe962p-5, -0x1.86a8dcaef626fp-9, 0x1.ac60380683602p-14,
     -0x1.2ff0d94bd4794p-19},
    {-0x1.3bd3cc9bd806cp0, 0x1.03c1f076c5653p-2, -0x1.55d3bb4aff519p-6, 0x1.e1e85bdf2d963p-11,
     -0x1.a1084b087531bp-16},
};
inline constexpr double kQuadrantU[4] = {kPio2, 0.0, -kPio2, 0.0};
inline constexpr double kQuadrantOne[4] = {0.0, 1.0, 0.0, -1.0};
// tan(u pi/2) = u N(t)/D(t), [3/3] Pade form; odd quadrants -D/(u N).
inline constexpr double kTanN0 = 0x1.921fb54442d18p+0, kTanN1 = -0x1.fcd229d265fe2p-2,
                        kTanN2 = 0x1.b6458434d6d7ep-6, kTanN3 = -0x1.6e2f802d8e6f7p-13;
inline constexpr double kTanD1 = -0x1.23886e19bf1bap+0, kTanD2 = 0x1.22a349f72bf11p-3,
                        kTanD3 = -0x1.97f630cd08f30p-9;
inline constexpr double kTanSelect[2][4] = {{1.0, 0.0, 0.0, 1.0}, {0.0, -1.0, 1.0, 0.0}};

// Lane values {a, b} (a in the low lane).
inline __m128d lanes(double a, double b) { return _mm_set_pd(b, a); }

// The polynomial rows for lane parities p0, p1: kRows[p0 + 2 p1][i] = {row p0, row p1}[i].
struct alignas(16) RowPair {
  double v[5][2];
};
inline constexpr RowPair kRows[4] = {
    {{{kSinCosPoly[0][0], kSinCosPoly[0][0]}, {kSinCosPoly[0][1], kSinCosPoly[0][1]},
      {kSinCosPoly[0][2], kSinCosPoly[0][2]}, {kSinCosPoly[0][3], kSinCosPoly[0][3]},
      {kSinCosPoly[0][4], kSinCosPoly[0][4]}}},
    {{{kSinCosPoly[1][0], kSinCosPoly[0][0]}, {kSinCosPoly[1][1], kSinCosPoly[0][1]},
      {kSinCosPoly[1][2], kSinCosPoly[0][2]}, {kSinCosPoly[1][3], kSinCosPoly[0][3]},
      {kSinCosPoly[1][4], kSinCosPoly[0][4]}}},
    {{{kSinCosPoly[0][0], kSinCosPoly[1][0]}, {kSinCosPoly[0][1], kSinCosPoly[1][1]},
      {kSinCosPoly[0][2], kSinCosPoly[1][2]}, {kSinCosPoly[0][3], kSinCosPoly[1][3]},
      {kSinCosPoly[0][4], kSinCosPoly[1][4]}}},
    {{{kSinCosPoly[1][0], kSinCosPoly[1][0]}, {kSinCosPoly[1][1], kSinCosPoly[1][1]},
      {kSinCosPoly[1][2], kSinCosPoly[1][2]}, {kSinCosPoly[1][3], kSinCosPoly[1][3]},
      {kSinCosPoly[1][4], kSinCosPoly[1][4]}}},
};

// Two reduced arguments: x = (k + u) pi/2 per lane, q = k mod 4 (low bits).
struct Quadrants {
  __m128d u;
  unsigned q0, q1;
};
inline Quadrants reduce(float x, float y) {
  const __m128d shift = _mm_set1_pd(0x1.8p52);
  const __m128d xd = lanes(x, y);
  const __m128d turns = _mm_mul_pd(xd, _mm_set1_pd(kTwoOverPiHi));
  const __m128d shifted = _mm_add_pd(turns, shift);
  const __m128d k = _mm_sub_pd(shifted, shift);
  const __m128d u = _mm_add_pd(_mm_sub_pd(turns, k), _mm_mul_pd(xd, _mm_set1_pd(kTwoOverPiLo)));
  const __m128i bits = _mm_castpd_si128(shifted);
  const auto q0 = static_cast<unsigned>(_mm_cvtsi128_si32(bits));
  const auto q1 = static_cast<unsigned>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(bits, bits)));
  return {u, q0, q1};
}

// Bit i set when lane i's double rounds to the same float as every double within `slack` ulps
// (detail::roundWithin for both lanes).
inline unsigned decided(__m128d y, std::uint32_t slack) {
  const __m128i low = _mm_shuffle_epi32(_mm_castpd_si128(y), _MM_SHUFFLE(3, 1, 2, 0));
  const __m128i r = _mm_and_si128(_mm_add_epi32(low, _mm_set1_epi32(static_cast<int>(slack - 0x10000000u))),
                                  _mm_set1_epi32(0x1fffffff));
  const __m128i ok = _mm_cmpgt_epi32(r, _mm_set1_epi32(static_cast<int>(2 * slack)));
  return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(ok))) & 3u;
}

// sin((u + q) pi/2) per lane (detail::sinOfQuadrant); q0 + 1 gives the cosine.
inline __m128d sinOfQuadrants(__m128d u, unsigned q0, unsigned q1) {
  q0 &= 3u;
  q1 &= 3u;
  const __m128d t = _mm_mul_pd(u, u);
  const __m128d v = _mm_add_pd(_mm_mul_pd(u, lanes(kQuadrantU[q0], kQuadrantU[q1])),
                               lanes(kQuadrantOne[q0], kQuadrantOne[q1]));
  const RowPair& p = kRows[(q0 & 1u) + 2u * (q1 & 1u)];
  const __m128d t2 = _mm_mul_pd(t, t);
  // ((p0 + p1 t) + p2 t2) + (t2 t)(p3 + p4 t)
  const __m128d lowPart = _mm_add_pd(_mm_add_pd(_mm_load_pd(p.v[0]), _mm_mul_pd(_mm_load_pd(p.v[1]), t)),
                                     _mm_mul_pd(_mm_load_pd(p.v[2]), t2));
  const __m128d highPart = _mm_mul_pd(_mm_mul_pd(t2, t), _mm_add_pd(_mm_load_pd(p.v[3]), _mm_mul_pd(_mm_load_pd(p.v[4]), t)));
  const __m128d poly = _mm_add_pd(lowPart, highPart);
  return _mm_add_pd(v, _mm_mul_pd(_mm_mul_pd(v, t), poly));
}

// tan((u + q) pi/2) per lane (detail::tanOfQuadrant).
inline __m128d tanOfQuadrants(__m128d u, unsigned q0, unsigned q1) {
  const __m128d t = _mm_mul_pd(u, u);
  const __m128d t2 = _mm_mul_pd(t, t);
  const __m128d n = _mm_add_pd(_mm_add_pd(_mm_set1_pd(kTanN0), _mm_mul_pd(_mm_set1_pd(kTanN1), t)),
                               _mm_mul_pd(t2, _mm_add_pd(_mm_set1_pd(kTanN2), _mm_mul_pd(_mm_set1_pd(kTanN3), t))));
  const __m128d d = _mm_add_pd(_mm_add_pd(_mm_set1_pd(1.0), _mm_mul_pd(_mm_set1_pd(kTanD1), t)),
                               _mm_mul_pd(t2, _mm_add_pd(_mm_set1_pd(kTanD2), _mm_mul_pd(_mm_set1_pd(kTanD3), t))));
  const double* w0 = kTanSelect[q0 & 1u];
  const double* w1 = kTanSelect[q1 & 1u];
  const __m128d num = _mm_add_pd(_mm_mul_pd(_mm_mul_pd(lanes(w0[0], w1[0]), u), n), _mm_mul_pd(lanes(w0[1], w1[1]), d));
  const __m128d den = _mm_add_pd(_mm_mul_pd(_mm_mul_pd(lanes(w0[2], w1[2]), u), n), _mm_mul_pd(lanes(w0[3], w1[3]), d));
  return _mm_div_pd(num, den);
}

// Both |x| and |y| in [2^-12, 2^13).
inline bool inKernelRange(float x, float y) {
  const std::uint32_t ax = std::bit_cast<std::uint32_t>(x) & 0x7fffffffu;
  const std::uint32_t ay = std::bit_cast<std::uint32_t>(y) & 0x7fffffffu;
  return (ax - kTinyBits < kReduceBits - kTinyBits) & (ay - kTinyBits < kReduceBits - kTinyBits);
}

inline float lane0(__m128 f) { return _mm_cvtss_f32(f); }
inline float lane1(__m128 f) { return _mm_cvtss_f32(_mm_shuffle_ps(f, f, _MM_SHUFFLE(1, 1, 1, 1))); }

}  // namespace pairs

// {fsin(x), fcos(x)}.
[[gnu::always_inline]] inline SinCos fsincos(float x) {
  if (!pairs::inKernelRange(x, x)) [[unlikely]] return {fsin(x), fcos(x)};
  const pairs::Quadrants a = pairs::reduce(x, x);
  const __m128d y = pairs::sinOfQuadrants(a.u, a.q0, a.q0 + 1u);
  const __m128 f = _mm_cvtpd_ps(y);
  const unsigned ok = pairs::decided(y, pairs::kSinCosSlack);
  if (ok == 3u) [[likely]] return {pairs::lane0(f), pairs::lane1(f)};
  return {(ok & 1u) ? pairs::lane0(f) : fsin(x), (ok & 2u) ? pairs::lane1(f) : fcos(x)};
}

// {fsin(x), fsin(y), ftan(x), ftan(y)}: one reduction of each argument serves both functions.
[[gnu::always_inline]] inline SinTan2 fsintan2(float x, float y) {
  if (!pairs::inKernelRange(x, y)) [[unlikely]] return {fsin(x), fsin(y), ftan(x), ftan(y)};
  const pairs::Quadrants a = pairs::reduce(x, y);
  const __m128d sy = pairs::sinOfQuadrants(a.u, a.q0, a.q1);
  const __m128d ty = pairs::tanOfQuadrants(a.u, a.q0, a.q1);
  const __m128 sf = _mm_cvtpd_ps(sy);
  const __m128 tf = _mm_cvtpd_ps(ty);
  const unsigned ok = pairs::decided(sy, pairs::kSinCosSlack) | (pairs::decided(ty, pairs::kTanSlack) << 2);
  if (ok == 15u) [[likely]] return {pairs::lane0(sf), pairs::lane1(sf), pairs::lane0(tf), pairs::lane1(tf)};
  return {(ok & 1u) ? pairs::lane0(sf) : fsin(x), (ok & 2u) ? pairs::lane1(sf) : fsin(y),
          (ok & 4u) ? pairs::lane0(tf) : ftan(x), (ok & 8u) ? pairs::lane1(tf) : ftan(y)};
}

}  // namespace platform
