/*
 * Asks xsimd at run time which instruction sets the processor supports, picks the widest usable
 * path from that, and maps paths to names and back.
 */
#include "iceray/crystal/simd/dispatch.h"

#include <xsimd/xsimd.hpp>

namespace iceray::simd {

bool SimdPathAvailable(SimdPath p) {
  switch (p) {
    case SimdPath::Scalar:
      return true;
    case SimdPath::Sse2:
      return xsimd::available_architectures().sse2 != 0;
    case SimdPath::Avx2:
      return xsimd::available_architectures().avx2 != 0;
  }
  return false;
}

SimdPath BestSimdPath() {
  // Widest first, since the first hit wins; scalar needs no test.
  if (SimdPathAvailable(SimdPath::Avx2)) return SimdPath::Avx2;
  if (SimdPathAvailable(SimdPath::Sse2)) return SimdPath::Sse2;
  return SimdPath::Scalar;
}

const char* SimdPathName(SimdPath p) {
  switch (p) {
    case SimdPath::Scalar:
      return "scalar";
    case SimdPath::Sse2:
      return "sse2";
    case SimdPath::Avx2:
      return "avx2";
  }
  return "";
}

// Matches exactly, case included ("AVX2" gives nullopt), and does not check that the processor
// supports the path found.
std::optional<SimdPath> SimdPathNamed(std::string_view name) {
  for (SimdPath p : kSimdPaths)
    if (name == SimdPathName(p)) return p;
  return std::nullopt;
}

int SimdPathWidth(SimdPath p) { return p == SimdPath::Avx2 ? 8 : (p == SimdPath::Sse2 ? 4 : 1); }

}  // namespace iceray::simd
