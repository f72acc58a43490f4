// Lanes: the few operations the packet walk needs, over a register of W rays side by side. One
// kernel, written once as a template over a lanes type L, runs as
//   ScalarLanes          W = 1: plain float, bool and int32 (the scalar path of the same code)
//   XsimdLanes<sse2>     W = 4, XsimdLanes<avx2> W = 8 (xsimd batches)
// Every operation is an IEEE single operation rounded to nearest (add, subtract, multiply,
// divide, square root), an exact one (compare, select, sign and bit operations, integer
// conversions of integral values, table loads), or integer arithmetic: so each lane of every path
// gives the same bits as the scalar path. No fused multiply-add (the TUs are built without -mfma
// and with -ffp-contract=off), no reciprocal estimates, no library vector maths; min and max are
// written as selects, whose treatment of NaN and signed zero is the same on every path.
// Masks combine only through &&, ||, ! and differ: xsimd 8.1 compares float masks with == and !=
// as floats on SSE2 (cmpeq_ps, cmpneq_ps), where a true lane is a NaN, so those two are wrong there.
//
// Why xsimd (libxsimd-dev 8.1, Debian 12): of the two libraries Debian ships, it is the one with an
// SSE2 target (Highway 1.0.3's x86 targets start at SSSE3, and below that it falls back to its
// portable emulation), its batches are plain value types with the arithmetic operators, so the
// kernel reads like the scalar walk, and it is header-only. We choose the path ourselves
// (simd/dispatch.h: the processor's features, or --walk): each path's instantiation lives in its own
// translation unit compiled with that path's flags, as xsimd's dispatch expects.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace iceray::simd {

struct ScalarLanes {
  static constexpr int kWidth = 1;
  using F = float;
  using M = bool;
  using I = std::int32_t;

  static F set(float x) { return x; }
  static I seti(std::int32_t x) { return x; }
  static F load(const float* p) { return *p; }
  static I loadi(const std::int32_t* p) { return *p; }
  static void store(float* p, F v) { *p = v; }
  static void storei(std::int32_t* p, I v) { *p = v; }
  static F select(M m, F a, F b) { return m ? a : b; }
  static I selecti(M m, I a, I b) { return m ? a : b; }
  static F sqrt(F x) { return std::sqrt(x); }
  static F abs(F x) { return std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) & 0x7fffffffu); }
  // |x| with the sign bit of s.
  static F copysign(F x, F s) {
    return std::bit_cast<float>((std::bit_cast<std::uint32_t>(x) & 0x7fffffffu) |
                                (std::bit_cast<std::uint32_t>(s) & 0x80000000u));
  }
  static I bits(F x) { return std::bit_cast<std::int32_t>(x); }
  static F fromBits(I x) { return std::bit_cast<float>(x); }
  // Truncation toward zero, for integral values in range (exact there on every path).
  static I toInt(F x) { return static_cast<std::int32_t>(x); }
  static I andi(I a, I b) { return a & b; }
  static I shl(I a, int n) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << n); }
  static M eqi(I a, I b) { return a == b; }
  static M lti(I a, I b) { return a < b; }
  static F gather(const float* table, I index) { return table[index]; }
  static M differ(M a, M b) { return a != b; }
  static bool any(M m) { return m; }
};

}  // namespace iceray::simd
