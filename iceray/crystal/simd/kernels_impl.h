// The templates behind simd/kernels.h, instantiated for one lanes type per path. Included only by
// the path translation units; everything here is a template of the lanes type, so the AVX2
// instantiation never stands in for another path's code at link time.
#pragma once

#include "iceray/crystal/simd/kernels.h"
#include "iceray/crystal/simd/lane_elementary.h"
#include "iceray/crystal/simd/packet_walk.h"

namespace iceray::simd {

template <class L>
struct ElementaryOver {
  static constexpr int W = L::kWidth;
  static void sinCos(const float* x, float* s, float* c, int n) {
    for (int i = 0; i < n; i += W) {
      const SinCosLanes<L> r = laneSinCos<L>(L::load(x + i));
      L::store(s + i, r.s);
      L::store(c + i, r.c);
    }
  }
  static void asin(const float* x, float* y, int n) {
    for (int i = 0; i < n; i += W) L::store(y + i, laneAsin<L>(L::load(x + i)));
  }
  static void acos(const float* x, float* y, int n) {
    for (int i = 0; i < n; i += W) L::store(y + i, laneAcos<L>(L::load(x + i)));
  }
  static void atan(const float* x, float* y, int n) {
    for (int i = 0; i < n; i += W) L::store(y + i, laneAtan<L>(L::load(x + i)));
  }
  static void atan2(const float* y, const float* x, float* r, int n) {
    for (int i = 0; i < n; i += W) L::store(r + i, laneAtan2<L>(L::load(y + i), L::load(x + i)));
  }
};

template <class L>
SimdKernels MakeKernels(SimdPath path) {
  using E = ElementaryOver<L>;
  return {path, {&E::sinCos, &E::asin, &E::acos, &E::atan, &E::atan2}, &WalkPackets<L>};
}

}  // namespace iceray::simd
