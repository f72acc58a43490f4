// The SSE2 path: the kernels over 4-lane xsimd batches (the x86-64 baseline, no extra flags).
#include "iceray/crystal/simd/kernels_impl.h"
#include "iceray/crystal/simd/lanes_xsimd.h"

namespace iceray::simd {

extern const SimdKernels kSse2Kernels;
const SimdKernels kSse2Kernels = MakeKernels<XsimdLanes<xsimd::sse2>>(SimdPath::Sse2);

}  // namespace iceray::simd
