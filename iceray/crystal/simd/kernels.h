// The kernels of one dispatch path, as a table of functions: the same templates (kernels_impl.h)
// instantiated once per path (paths_scalar.cpp, paths_sse2.cpp, paths_avx2.cpp). Callers pick a
// table with KernelsFor and never see the lanes.
#pragma once

#include "iceray/crystal/simd/dispatch.h"
#include "iceray/crystal/simd/packet.h"

namespace iceray::simd {

// The elementary functions over arrays: n a multiple of kPacketRays, arrays aligned to 32 bytes.
struct ElementaryKernels {
  void (*sinCos)(const float* x, float* s, float* c, int n);
  void (*asin)(const float* x, float* y, int n);
  void (*acos)(const float* x, float* y, int n);
  void (*atan)(const float* x, float* y, int n);
  void (*atan2)(const float* y, const float* x, float* r, int n);
};

struct SimdKernels {
  SimdPath path;
  ElementaryKernels elementary;
  // Traces `rays` rays from the stream (packet_walk.h) into out[0 .. rays-1], in the order they end.
  int (*walkPackets)(const PacketScene& scene, PacketSource& source, platform::Random& rng, int rays, PacketRay* out);
};

// The kernels of path p (which SimdPathAvailable(p) must allow).
const SimdKernels& KernelsFor(SimdPath p);

}  // namespace iceray::simd
