// Exhaustive check of platform/elementary_pairs.h: for every one of the 2^32 floats x, fsincos(x)
// must give the bits of {fsin(x), fcos(x)}, and fsintan2 with x in either lane those of fsin and
// ftan (any NaN where they give a NaN). The other lane holds a partner in the first or the second
// quadrant, so each lane meets both polynomial rows of its neighbour. Run by hand after changing a
// kernel (about 4 minutes on 8 threads): check_elementary_pairs [-j THREADS]. Exit status 1 on any
// mismatch.
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/elementary.h"
#include "platform/elementary_pairs.h"

namespace {

// The single functions, kept out of line so that each side is compiled on its own.
[[gnu::noinline]] float oneSin(float x) { return platform::fsin(x); }
[[gnu::noinline]] float oneCos(float x) { return platform::fcos(x); }
[[gnu::noinline]] float oneTan(float x) { return platform::ftan(x); }

bool same(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// Partners of x in the other lane: quadrant 0 (even) and quadrant 1 (odd).
constexpr float kPartners[2] = {0.7f, 2.0f};

struct Mismatch {
  std::uint32_t bits;
  const char* what;
  float got, expected;
};

struct Tally {
  std::uint64_t mismatches = 0;
  std::vector<Mismatch> first;
};

constexpr std::size_t kShown = 8;

void note(Tally& t, std::uint32_t bits, const char* what, float got, float expected) {
  if (same(got, expected)) return;
  ++t.mismatches;
  if (t.first.size() < kShown) t.first.push_back({bits, what, got, expected});
}

void checkOne(Tally& t, std::uint32_t bits) {
  const float x = std::bit_cast<float>(bits);
  const float s = oneSin(x), c = oneCos(x), tn = oneTan(x);
  const platform::SinCos sc = platform::fsincos(x);
  note(t, bits, "sincos.s", sc.s, s);
  note(t, bits, "sincos.c", sc.c, c);
  for (const float p : kPartners) {
    const float ps = oneSin(p), pt = oneTan(p);
    const platform::SinTan2 a = platform::fsintan2(x, p);
    note(t, bits, "sintan2(x,p).sinX", a.sinX, s);
    note(t, bits, "sintan2(x,p).tanX", a.tanX, tn);
    note(t, bits, "sintan2(x,p).sinY", a.sinY, ps);
    note(t, bits, "sintan2(x,p).tanY", a.tanY, pt);
    const platform::SinTan2 b = platform::fsintan2(p, x);
    note(t, bits, "sintan2(p,x).sinY", b.sinY, s);
    note(t, bits, "sintan2(p,x).tanY", b.tanY, tn);
    note(t, bits, "sintan2(p,x).sinX", b.sinX, ps);
    note(t, bits, "sintan2(p,x).tanX", b.tanX, pt);
  }
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-j") == 0 && i + 1 < argc) threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
  }
  std::printf("checking the pair functions on all 2^32 floats on %u threads\n", threads);
  const auto start = std::chrono::steady_clock::now();
  constexpr std::uint64_t kChunk = 1u << 16;
  constexpr std::uint64_t kChunks = (std::uint64_t{1} << 32) / kChunk;
  std::atomic<std::uint64_t> next{0};
  std::mutex lock;
  Tally total;
  auto work = [&] {
    Tally mine;
    for (std::uint64_t ch; (ch = next.fetch_add(1)) < kChunks;) {
      for (std::uint64_t i = ch * kChunk; i < (ch + 1) * kChunk; ++i) checkOne(mine, static_cast<std::uint32_t>(i));
    }
    std::lock_guard guard(lock);
    total.mismatches += mine.mismatches;
    total.first.insert(total.first.end(), mine.first.begin(), mine.first.end());
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (auto& t : pool) t.join();
  std::sort(total.first.begin(), total.first.end(), [](const Mismatch& a, const Mismatch& b) { return a.bits < b.bits; });
  if (total.first.size() > kShown) total.first.resize(kShown);
  for (const Mismatch& m : total.first) {
    std::printf("  x = 0x%08x (%a) %s: got %a, single function %a\n", m.bits,
                static_cast<double>(std::bit_cast<float>(m.bits)), m.what, static_cast<double>(m.got),
                static_cast<double>(m.expected));
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("mismatches %llu, %.1f s: %s\n", static_cast<unsigned long long>(total.mismatches), secs,
              total.mismatches == 0 ? "the pair functions agree" : "MISMATCHES");
  return total.mismatches == 0 ? 0 : 1;
}
