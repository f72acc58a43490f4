// The dispatch paths of the packet walk: the scalar path (one ray per register), SSE2 (4) and AVX2
// (8), each the same kernels (simd/kernels.h) compiled for its instruction set in its own
// translation unit. The best path is the widest the processor (and its operating system) supports;
// every path gives the same bits, so the choice changes the speed only.
#pragma once

#include <optional>
#include <string_view>

namespace iceray::simd {

enum class SimdPath { Scalar, Sse2, Avx2 };

inline constexpr SimdPath kSimdPaths[] = {SimdPath::Scalar, SimdPath::Sse2, SimdPath::Avx2};

bool SimdPathAvailable(SimdPath p);
SimdPath BestSimdPath();
const char* SimdPathName(SimdPath p);  // "scalar", "sse2", "avx2"
std::optional<SimdPath> SimdPathNamed(std::string_view name);
int SimdPathWidth(SimdPath p);  // rays per register

}  // namespace iceray::simd
