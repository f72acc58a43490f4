// The AVX2 path: the kernels over 8-lane xsimd batches. This file alone is compiled with -mavx2
// (iceray/CMakeLists.txt); only templates of its lanes type are instantiated here, so no code of
// another path is built with AVX2 instructions.
#include "iceray/crystal/simd/kernels_impl.h"
#include "iceray/crystal/simd/lanes_xsimd.h"

namespace iceray::simd {

extern const SimdKernels kAvx2Kernels;
const SimdKernels kAvx2Kernels = MakeKernels<XsimdLanes<xsimd::avx2>>(SimdPath::Avx2);

}  // namespace iceray::simd
