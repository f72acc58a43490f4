// The lane elementary functions (simd/lane_elementary.h) on every dispatch path: the same bits as
// the scalar path for every input, and within the stated error of the true value on a sample of
// each domain (the exhaustive check is tools/check_lane_elementary).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "iceray/crystal/simd/kernels.h"
#include "iceray/crystal/simd/lane_elementary.h"
#include "iceray/crystal/simd/lane_error.h"

namespace iceray::simd {
namespace {

// A float vector aligned for every path, its size a multiple of kPacketRays.
struct Lanes {
  // Rounds n up to whole packets and adds 8 spare floats, which data() uses up when it moves
  // forward to an aligned address. With packets of 8, n = 10 would give 16 + 8 = 24.
  explicit Lanes(std::size_t n) : v((n + kPacketRays - 1) / kPacketRays * kPacketRays + 8) {}
  // Rounds the address up to a multiple of 32 bytes: 0x1004 becomes 0x1020, 28 bytes or 7 floats
  // on, within the spare 8. Move a filled Lanes rather than copy it: a copy's buffer may need
  // another offset, and its values would then appear shifted.
  float* data() { return reinterpret_cast<float*>((reinterpret_cast<std::uintptr_t>(v.data()) + 31) & ~std::uintptr_t{31}); }
  int size() const { return static_cast<int>(v.size() - 8); }
  std::vector<float> v;
};

// Every 2^shift-th bit pattern inside [lo, hi], the ends, zeros, and the points where the
// functions switch cases.
Lanes Sample(float lo, float hi, int shift, std::vector<float> extra) {
  std::vector<float> xs;
  // Points outside the domain are dropped, so one list can serve asin and atan alike.
  for (float x : extra)
    if (x >= lo && x <= hi) xs.push_back(x);
  // The counter needs 64 bits, since a 32-bit one would wrap to 0 before reaching the end and loop
  // for ever.
  for (std::uint64_t i = 0; i < (1ull << 32); i += 1ull << shift) {
    // The added remainder varies the low mantissa bits, which plain steps would leave at zero: i =
    // 8192 gives pattern 8193. It is at most 996, less than the steps of 2048 and 4096 used below,
    // so the patterns stay distinct.
    const float x = std::bit_cast<float>(static_cast<std::uint32_t>(i + (i >> 13) % 997));
    // NaN patterns fail both comparisons and drop out; infinities stay only where a bound is
    // infinite.
    if (x >= lo && x <= hi) xs.push_back(x);
  }
  xs.push_back(lo);
  xs.push_back(hi);
  Lanes out(xs.size());
  // The padding is filled with 0, which lies in every domain tested here, so the kernels and
  // checks can run over the full padded size.
  for (int i = 0; i < out.size(); ++i) out.data()[i] = i < static_cast<int>(xs.size()) ? xs[i] : 0.0f;
  return out;
}

std::vector<SimdPath> Paths() {
  std::vector<SimdPath> p;
  for (SimdPath q : kSimdPaths)
    if (SimdPathAvailable(q)) p.push_back(q);
  return p;
}

void ExpectSameBits(const float* a, const float* b, int n, const float* x, SimdPath p, const char* f) {
  // Stops after five differences, so that a broken kernel does not flood the log.
  int shown = 0;
  for (int i = 0; i < n && shown < 5; ++i) {
    // Comparing bits tells 0 from -0, which == would not, and lets identical NaNs match.
    if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) {
      ADD_FAILURE() << f << " on " << SimdPathName(p) << " at " << std::hexfloat << x[i] << ": " << b[i]
                    << ", scalar " << a[i];
      ++shown;
    }
  }
}

struct OneArgument {
  const char* name;
  // A pointer to a member that is itself a function pointer, so one row picks the same kernel out
  // of each path's table.
  void (*ElementaryKernels::*kernel)(const float*, float*, int);
  double (*truth)(double);
  float lo, hi, ulps;
};

TEST(LaneElementary, OneArgumentFunctionsAgreeOnEveryPathAndKeepTheirBounds) {
  const OneArgument cases[] = {
      {"asin", &ElementaryKernels::asin, [](double x) { return std::asin(x); }, -1.0f, 1.0f, kAsinUlps},
      {"acos", &ElementaryKernels::acos, [](double x) { return std::acos(x); }, -1.0f, 1.0f, kAcosUlps},
      {"atan", &ElementaryKernels::atan, [](double x) { return std::atan(x); }, -INFINITY, INFINITY, kAtanUlps},
  };
  for (const OneArgument& c : cases) {
    Lanes x = Sample(c.lo, c.hi, 12, {0.5f, -0.5f, 0x1.fffffep-2f, 0x1.000002p-1f, 0.4142135623730950f,
                                      2.414213562373095f, -0.0f, 1e-30f, 1e30f});
    Lanes ref(x.size()), got(x.size());
    (KernelsFor(SimdPath::Scalar).elementary.*c.kernel)(x.data(), ref.data(), x.size());
    for (int i = 0; i < x.size(); ++i) {
      const float xi = x.data()[i];
      // Only the scalar results are measured against the true value; the other paths keep the
      // bound by having the same bits.
      ASSERT_LE(ulpError(ref.data()[i], c.truth(xi)), c.ulps) << c.name << " at " << std::hexfloat << xi;
    }
    for (SimdPath p : Paths()) {
      (KernelsFor(p).elementary.*c.kernel)(x.data(), got.data(), x.size());
      ExpectSameBits(ref.data(), got.data(), x.size(), x.data(), p, c.name);
    }
  }
}

TEST(LaneElementary, SinAndCosAgreeOnEveryPathAndKeepTheirBounds) {
  Lanes x = Sample(-kLaneTrigLimit, kLaneTrigLimit, 11, {kLanePio4, -kLanePio4, kLanePio2, kLanePi, 0.0f, -0.0f});
  Lanes s(x.size()), c(x.size()), s2(x.size()), c2(x.size());
  KernelsFor(SimdPath::Scalar).elementary.sinCos(x.data(), s.data(), c.data(), x.size());
  for (int i = 0; i < x.size(); ++i) {
    const double xi = x.data()[i];
    const std::pair<float, double> results[] = {{s.data()[i], std::sin(xi)}, {c.data()[i], std::cos(xi)}};
    for (auto [got, truth] : results) {
      // Near a zero the ulp shrinks with the result: at the float nearest pi the sine is about
      // -8.7e-8, with an ulp near 7e-15. An absolute bound applies there instead.
      if (std::fabs(truth) < 0x1p-10)
        ASSERT_LE(std::fabs(got - truth), kSinCosAbsolute) << std::hexfloat << xi;
      else
        ASSERT_LE(ulpError(got, truth), kSinCosUlps) << std::hexfloat << xi;
    }
  }
  for (SimdPath p : Paths()) {
    KernelsFor(p).elementary.sinCos(x.data(), s2.data(), c2.data(), x.size());
    ExpectSameBits(s.data(), s2.data(), x.size(), x.data(), p, "sin");
    ExpectSameBits(c.data(), c2.data(), x.size(), x.data(), p, "cos");
  }
}

TEST(LaneElementary, Atan2AgreesOnEveryPathAndKeepsItsBound) {
  std::mt19937 gen(20261225);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> scale(-20, 20);
  const int n = 1 << 16;
  Lanes y(n), x(n), ref(n), got(n);
  for (int i = 0; i < n; ++i) {
    // The separate powers of two spread y / x over many magnitudes, both tiny and huge.
    y.data()[i] = std::ldexp(unit(gen), scale(gen));
    x.data()[i] = std::ldexp(unit(gen), scale(gen));
  }
  // The axes and the origin, with both signs of zero.
  const float axes[][2] = {{0, 0}, {0, -0.0f}, {-0.0f, 0}, {1, 0}, {-1, 0}, {1, -0.0f}, {-1, -0.0f}, {0, 1}, {0, -1},
                           {-0.0f, -1}, {1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
  // Overwrites the first 14 random pairs; the bound must match the number of rows in axes.
  for (int i = 0; i < 14; ++i) y.data()[i] = axes[i][0], x.data()[i] = axes[i][1];
  KernelsFor(SimdPath::Scalar).elementary.atan2(y.data(), x.data(), ref.data(), n);
  for (int i = 0; i < n; ++i) {
    const float yi = y.data()[i], xi = x.data()[i];
    // The kernel is held to 0 at the origin for either sign of zero, where std::atan2(0, -0.0)
    // would give pi.
    const double truth = (xi == 0.0f && yi == 0.0f) ? 0.0 : std::atan2(static_cast<double>(yi), static_cast<double>(xi));
    ASSERT_LE(ulpError(ref.data()[i], truth), kAtanUlps + 1.0f) << std::hexfloat << yi << ", " << xi;
  }
  for (SimdPath p : Paths()) {
    KernelsFor(p).elementary.atan2(y.data(), x.data(), got.data(), n);
    ExpectSameBits(ref.data(), got.data(), n, x.data(), p, "atan2");
  }
}

TEST(SimdDispatch, PathsByNameAndTheBestIsAvailable) {
  for (SimdPath p : kSimdPaths) EXPECT_EQ(SimdPathNamed(SimdPathName(p)), p);
  EXPECT_EQ(SimdPathNamed("avx512"), std::nullopt);
  EXPECT_TRUE(SimdPathAvailable(BestSimdPath()));
  EXPECT_TRUE(SimdPathAvailable(SimdPath::Scalar));
  // Registers of 256 and 128 bits hold eight and four floats.
  EXPECT_EQ(SimdPathWidth(SimdPath::Avx2), 8);
  EXPECT_EQ(SimdPathWidth(SimdPath::Sse2), 4);
}

}  // namespace
}  // namespace iceray::simd
