// The scalar path: the kernels over ScalarLanes, and the table of every path.
#include "iceray/crystal/simd/kernels_impl.h"
#include "iceray/crystal/simd/lanes.h"

namespace iceray::simd {

extern const SimdKernels kSse2Kernels;
extern const SimdKernels kAvx2Kernels;
const SimdKernels kScalarKernels = MakeKernels<ScalarLanes>(SimdPath::Scalar);

const SimdKernels& KernelsFor(SimdPath p) {
  switch (p) {
    case SimdPath::Sse2:
      return kSse2Kernels;
    case SimdPath::Avx2:
      return kAvx2Kernels;
    case SimdPath::Scalar:
      break;
  }
  return kScalarKernels;
}

}  // namespace iceray::simd
