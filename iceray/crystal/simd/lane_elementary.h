// Elementary functions in lanes: sin and cos, asin, acos, atan and atan2 of single floats, each
// written once over a lanes type (simd/lanes.h), so the scalar path and the SSE2 and AVX2 paths
// run the same IEEE operations in the same order and give the same bits. No branches: every case
// of a function is computed and selected.
//
// Argument reduction and polynomials are those of S. L. Moshier's single-precision Cephes routines
// (S. L. Moshier, "Methods and Programs for Mathematical Functions", 1989; sinf/cosf on
// [-pi/4, pi/4], asinf on [0, 1/2], atanf on [-tan(pi/8), tan(pi/8)]), evaluated here in the
// lanes. The error bounds below are the largest errors over every float argument of the domain,
// found by tools/check_lane_elementary.cpp against the double functions (an exhaustive check is a
// proof for functions of one float); tests/crystal/lane_elementary_test.cpp checks a sample of them
// on every build. Errors are in units of the last place (ulp) of the true result:
//   sin, cos   |x| <= kLaneTrigLimit: at most kSinCosUlps ulp, or kSinCosAbsolute absolutely where
//              the result is below 2^-10 (near the zeros the reduction's absolute error dominates)
//   asin, acos [-1, 1]: at most kAsinUlps and kAcosUlps ulp
//   atan       every float: at most kAtanUlps ulp
//   atan2      finite (y, x): at most kAtanUlps + 1 ulp (the quotient y/x is rounded once, which
//              moves atan by at most half an ulp, since |q atan'(q) / atan(q)| <= 1; adding +-pi to
//              a result of at most pi/2 rounds once more, onto a result of at least pi/2), while y/x
//              neither overflows nor underflows; (0, 0) gives 0
// The packet walk uses them where the scalar walk's results need not be matched bit for bit: sin
// and cos of the drawn angles of the orientation laws, atan2 for the major axis of a physical
// field (the functions of uniform numbers come from the shared tables, with the scalar walk's own
// bits); asin and acos are there for the optics in angles, which the walk's vector form does
// without.
#pragma once

#include <cstdint>

namespace iceray::simd {

inline constexpr float kLaneTrigLimit = 8192.0f;
inline constexpr float kSinCosUlps = 2.0f;         // measured 1.562 (sin), 1.548 (cos)
inline constexpr float kSinCosAbsolute = 0x1p-33f;  // measured 2^-33.5
inline constexpr float kAsinUlps = 2.5f;   // measured 2.404 at -0x1.00203ep-1
inline constexpr float kAcosUlps = 1.5f;   // measured 1.260 at -0x1.007364p-1
inline constexpr float kAtanUlps = 3.0f;   // measured 2.831 at -0x1.becafep-2

inline constexpr float kLanePi = 3.14159265358979323846f;
inline constexpr float kLanePio2 = 1.57079632679489661923f;
inline constexpr float kLanePio4 = 0.785398163397448309616f;

template <class L>
struct SinCosLanes {
  typename L::F s, c;
};

// x = j pi/2 + r, |r| <= pi/4 (about), j the nearest integer to x 2/pi; pi/2 = C1 + C2 + C3 with
// C1 of 8 and C2 of 11 significant bits, so j C1 and j C2 are exact for |j| < 2^13.
template <class L>
SinCosLanes<L> laneSinCos(typename L::F x) {
  using F = typename L::F;
  using I = typename L::I;
  constexpr float kTwoOverPi = 0.636619772367581343076f;
  constexpr float kShift = 0x1.8p23f;  // adding and subtracting it rounds to an integer
  constexpr float C1 = 1.5703125f, C2 = 4.837512969970703125e-4f, C3 = 7.54978995489188216e-8f;
  const F j = (x * L::set(kTwoOverPi) + L::set(kShift)) - L::set(kShift);
  const F r = ((x - j * L::set(C1)) - j * L::set(C2)) - j * L::set(C3);
  const F z = r * r;
  const F sinR = ((L::set(-1.9515295891e-4f) * z + L::set(8.3321608736e-3f)) * z + L::set(-1.6666654611e-1f)) * z * r + r;
  const F cosP = ((L::set(2.443315711809948e-5f) * z + L::set(-1.388731625493765e-3f)) * z + L::set(4.166664568298827e-2f)) * z * z;
  const F cosR = (cosP - L::set(0.5f) * z) + L::set(1.0f);
  // sin x = (s, c, -s, -c)[j mod 4], cos x = (c, -s, -c, s)[j mod 4].
  const I q = L::toInt(j);
  const auto swap = L::eqi(L::andi(q, L::seti(1)), L::seti(1));
  const F s0 = L::select(swap, cosR, sinR);
  const F c0 = L::select(swap, sinR, cosR);
  const F sinSign = L::fromBits(L::shl(L::andi(q, L::seti(2)), 30));
  const F cosSign = L::fromBits(L::shl(L::andi(q + L::seti(1), L::seti(2)), 30));
  return {L::fromBits(L::bits(s0) ^ L::bits(sinSign)), L::fromBits(L::bits(c0) ^ L::bits(cosSign))};
}

template <class L>
typename L::F laneSin(typename L::F x) {
  return laneSinCos<L>(x).s;
}
template <class L>
typename L::F laneCos(typename L::F x) {
  return laneSinCos<L>(x).c;
}

// s + s z A(z): asin(s) for |s| <= 1/2, z = s^2.
template <class L>
typename L::F asinCore(typename L::F s, typename L::F z) {
  const auto p = ((((L::set(4.2163199048e-2f) * z + L::set(2.4181311049e-2f)) * z + L::set(4.5470025998e-2f)) * z +
                   L::set(7.4953002686e-2f)) * z + L::set(1.6666752422e-1f)) * z;
  return p * s + s;
}

// For |x| <= 1/2 asin x directly; above, asin|x| = pi/2 - 2 asin(sqrt((1 - |x|)/2)) ((1 - |x|)/2 is
// exact there).
template <class L>
typename L::F laneAsin(typename L::F x) {
  using F = typename L::F;
  const F a = L::abs(x);
  const auto folded = a > L::set(0.5f);
  const F zFolded = (L::set(1.0f) - a) * L::set(0.5f);
  const F z = L::select(folded, zFolded, a * a);
  const F s = L::select(folded, L::sqrt(zFolded), a);
  const F p = asinCore<L>(s, z);
  const F r = L::select(folded, L::set(kLanePio2) - (p + p), p);
  return L::copysign(r, x);
}

// acos x = 2 asin(sqrt((1 - x)/2)) above 1/2, pi - 2 asin(sqrt((1 + x)/2)) below -1/2, and
// pi/2 - asin x between.
template <class L>
typename L::F laneAcos(typename L::F x) {
  using F = typename L::F;
  const auto high = x > L::set(0.5f);
  const auto low = x < L::set(-0.5f);
  const auto folded = high || low;
  const F zFolded = (L::set(1.0f) - L::abs(x)) * L::set(0.5f);
  const F z = L::select(folded, zFolded, x * x);
  const F s = L::select(folded, L::sqrt(zFolded), x);
  const F p = asinCore<L>(s, z);
  const F twoP = p + p;
  return L::select(high, twoP, L::select(low, L::set(kLanePi) - twoP, L::set(kLanePio2) - p));
}

// atan|x| = pi/2 + atan(-1/|x|) above tan(3 pi/8), pi/4 + atan((|x| - 1)/(|x| + 1)) above
// tan(pi/8), else the polynomial of |x| (one division for every case: |x|/1 is exact).
template <class L>
typename L::F laneAtan(typename L::F x) {
  using F = typename L::F;
  const F a = L::abs(x);
  const auto big = a > L::set(2.414213562373095f);
  const auto mid = a > L::set(0.4142135623730950f);
  const F num = L::select(big, L::set(-1.0f), L::select(mid, a - L::set(1.0f), a));
  const F den = L::select(big, a, L::select(mid, a + L::set(1.0f), L::set(1.0f)));
  const F t = num / den;
  const F base = L::select(big, L::set(kLanePio2), L::select(mid, L::set(kLanePio4), L::set(0.0f)));
  const F z = t * t;
  const F p = (((L::set(8.05374449538e-2f) * z + L::set(-1.38776856032e-1f)) * z + L::set(1.99777106478e-1f)) * z +
               L::set(-3.33329491539e-1f)) * z;
  const F r = base + (p * t + t);
  return L::copysign(r, x);
}

// atan2(y, x) = atan(y/x), plus pi with the sign of y where x < 0; x = +-0 gives +-pi/2 with the
// sign of y, and (0, 0) gives 0.
template <class L>
typename L::F laneAtan2(typename L::F y, typename L::F x) {
  using F = typename L::F;
  const auto onAxis = x == L::set(0.0f);
  const F r = laneAtan<L>(y / L::select(onAxis, L::set(1.0f), x));
  const F turned = r + L::copysign(L::set(kLanePi), y);
  const F axis = L::select(y == L::set(0.0f), L::set(0.0f), L::copysign(L::set(kLanePio2), y));
  return L::select(onAxis, axis, L::select(x < L::set(0.0f), turned, r));
}

}  // namespace iceray::simd
