// The lanes of simd/lanes.h over xsimd batches: XsimdLanes<xsimd::sse2> (4 rays) and
// XsimdLanes<xsimd::avx2> (8 rays). Included only by the translation units of those paths, each
// compiled for its instruction set (the AVX2 one with -mavx2, never -mfma).
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <xsimd/xsimd.hpp>

namespace iceray::simd {

template <class Arch>
struct XsimdLanes {
  using F = xsimd::batch<float, Arch>;
  using M = xsimd::batch_bool<float, Arch>;
  using I = xsimd::batch<std::int32_t, Arch>;
  static constexpr int kWidth = static_cast<int>(F::size);

  static F set(float x) { return F(x); }
  static I seti(std::int32_t x) { return I(x); }
  static F load(const float* p) { return F::load_aligned(p); }
  static I loadi(const std::int32_t* p) { return I::load_aligned(p); }
  static void store(float* p, F v) { v.store_aligned(p); }
  static void storei(std::int32_t* p, I v) { v.store_aligned(p); }
  static F select(M m, F a, F b) { return xsimd::select(m, a, b); }
  static I selecti(M m, I a, I b) { return xsimd::select(xsimd::bool_cast(m), a, b); }
  static F sqrt(F x) { return xsimd::sqrt(x); }
  static F abs(F x) { return fromBits(bits(x) & I(0x7fffffff)); }
  static F copysign(F x, F s) {
    return fromBits((bits(x) & I(0x7fffffff)) | (bits(s) & I(static_cast<std::int32_t>(0x80000000u))));
  }
  static I bits(F x) { return xsimd::bitwise_cast<I>(x); }
  static F fromBits(I x) { return xsimd::bitwise_cast<F>(x); }
  static I toInt(F x) { return xsimd::batch_cast<std::int32_t>(x); }
  static I andi(I a, I b) { return a & b; }
  static I shl(I a, int n) { return a << n; }
  static M eqi(I a, I b) { return xsimd::bool_cast(a == b); }
  static M lti(I a, I b) { return xsimd::bool_cast(a < b); }
  // AVX2's gather instruction (xsimd 8.1 gathers floats lane by lane); SSE2 has none.
  static F gather(const float* table, I index) {
    if constexpr (kWidth == 8) {
      return _mm256_i32gather_ps(table, static_cast<__m256i>(index), 4);
    } else {
      return F::gather(table, index);
    }
  }
  static M differ(M a, M b) { return a ^ b; }
  static bool any(M m) { return xsimd::any(m); }
};

}  // namespace iceray::simd
