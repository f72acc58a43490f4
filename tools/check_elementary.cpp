// Exhaustive check of platform/elementary.h: for every one of the 2^32 floats, each fast function
// must give the bits of float(std::f(double(x))) (any NaN where the library gives a NaN); where the
// public function raises a domain fault, its kernel is checked instead. Also counts how often each
// kernel has to ask the library. Run by hand after changing a kernel (about 2.5 minutes on 8
// threads): check_elementary [-j THREADS] [FUNCTION...] (default: all cores, all functions). Exit
// status 1 on any mismatch.
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/elementary.h"

namespace {

namespace d = platform::detail;

// References kept out of line, so the compiler cannot fold float(f(double)) into a single form.
[[gnu::noinline]] float refSin(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
[[gnu::noinline]] float refCos(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
[[gnu::noinline]] float refTan(float x) { return static_cast<float>(std::tan(static_cast<double>(x))); }
[[gnu::noinline]] float refAsin(float x) { return static_cast<float>(std::asin(static_cast<double>(x))); }
[[gnu::noinline]] float refAcos(float x) { return static_cast<float>(std::acos(static_cast<double>(x))); }
[[gnu::noinline]] float refLog(float x) { return static_cast<float>(std::log(static_cast<double>(x))); }
[[gnu::noinline]] float refSqrt(float x) {
  volatile double root = std::sqrt(static_cast<double>(x));
  return static_cast<float>(root);
}

// How the kernel treats x (for the statistics only): outside the range it covers (straight to the
// library), decided by the kernel, or too near a rounding boundary (library after the kernel).
enum class Path { Outside, Decided, Undecided };
Path verdict(bool ok) { return ok ? Path::Decided : Path::Undecided; }

Path pathSin(float x) {
  const float ax = std::fabs(x);
  if (ax < 0x1p-12f) return Path::Decided;
  if (!(ax < d::kReduceLimit)) return Path::Outside;
  return verdict(d::sinOfQuadrant(d::reduceQuadrant(x)).ok);
}
Path pathCos(float x) {
  if (!(std::fabs(x) < d::kReduceLimit)) return Path::Outside;
  d::Quadrant a = d::reduceQuadrant(x);
  a.q += 1;
  return verdict(d::sinOfQuadrant(a).ok);
}
Path pathTan(float x) {
  const float ax = std::fabs(x);
  if (ax < 0x1p-12f) return Path::Decided;
  if (!(ax < d::kReduceLimit)) return Path::Outside;
  return verdict(d::tanOfQuadrant(d::reduceQuadrant(x)).ok);
}
Path pathAsin(float x) {
  const float ax = std::fabs(x);
  if (ax < 0x1p-12f) return Path::Decided;
  return ax <= 1.0f ? verdict(d::asinFast(x).ok) : Path::Outside;
}
Path pathAcos(float x) {
  return std::fabs(x) <= 1.0f ? verdict(d::acosFast(x).ok) : Path::Outside;
}
Path pathLog(float x) {
  std::uint32_t ix = std::bit_cast<std::uint32_t>(x);
  if (ix == 0 || ix >= 0x7f800000u) return Path::Outside;
  if (ix < 0x00800000u) ix = std::bit_cast<std::uint32_t>(x * 0x1p23f) - (23u << 23);
  return verdict(d::logFast(ix).ok);
}
Path pathSqrt(float) { return Path::Decided; }

// The public functions wherever they do not raise a fault; the kernels (which then hand the
// argument to the library) where they do.
float checkedAsin(float x) { return std::fabs(x) <= 1.0f ? platform::fasin(x) : d::asinKernel(x); }
float checkedAcos(float x) { return std::fabs(x) <= 1.0f ? platform::facos(x) : d::acosKernel(x); }
float checkedLog(float x) { return x == 0.0f || x < 0.0f ? d::logKernel(x) : platform::flog(x); }
float checkedSqrt(float x) { return x < 0.0f ? d::sqrtKernel(x) : platform::fsqrt(x); }

struct Function {
  const char* name;
  float (*fast)(float);
  float (*reference)(float);
  Path (*path)(float);
};

const Function kFunctions[] = {
    {"sin", platform::fsin, refSin, pathSin},  {"cos", platform::fcos, refCos, pathCos},
    {"tan", platform::ftan, refTan, pathTan},  {"asin", checkedAsin, refAsin, pathAsin},
    {"acos", checkedAcos, refAcos, pathAcos},  {"log", checkedLog, refLog, pathLog},
    {"sqrt", checkedSqrt, refSqrt, pathSqrt},
};

bool same(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

struct Mismatch {
  std::uint32_t bits;
  float got, expected;
};

constexpr std::size_t kShown = 8;

struct Tally {
  std::uint64_t mismatches = 0;
  std::uint64_t outside = 0;    // not covered by the kernel
  std::uint64_t undecided = 0;  // covered, but handed to the library
  std::vector<Mismatch> first;  // the kShown lowest bit patterns
};

Tally checkAll(const Function& f, unsigned threads) {
  constexpr std::uint64_t kChunk = 1u << 16;
  constexpr std::uint64_t kChunks = (std::uint64_t{1} << 32) / kChunk;
  std::atomic<std::uint64_t> next{0};
  std::mutex lock;
  Tally total;
  auto work = [&] {
    Tally mine;
    for (std::uint64_t c; (c = next.fetch_add(1)) < kChunks;) {
      for (std::uint64_t i = c * kChunk; i < (c + 1) * kChunk; ++i) {
        const auto bits = static_cast<std::uint32_t>(i);
        const float x = std::bit_cast<float>(bits);
        const float got = f.fast(x);
        const float expected = f.reference(x);
        if (!same(got, expected)) {
          ++mine.mismatches;
          if (mine.first.size() < kShown) mine.first.push_back({bits, got, expected});
        }
        switch (f.path(x)) {
          case Path::Outside: ++mine.outside; break;
          case Path::Undecided: ++mine.undecided; break;
          case Path::Decided: break;
        }
      }
    }
    std::lock_guard guard(lock);
    total.mismatches += mine.mismatches;
    total.outside += mine.outside;
    total.undecided += mine.undecided;
    total.first.insert(total.first.end(), mine.first.begin(), mine.first.end());
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (auto& t : pool) t.join();
  std::sort(total.first.begin(), total.first.end(),
            [](const Mismatch& a, const Mismatch& b) { return a.bits < b.bits; });
  if (total.first.size() > kShown) total.first.resize(kShown);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-j") == 0 && i + 1 < argc) {
      threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    } else {
      only.emplace_back(argv[i]);
    }
  }
  std::printf("checking all 2^32 floats on %u threads\n", threads);
  bool allGood = true;
  const auto start = std::chrono::steady_clock::now();
  for (const Function& f : kFunctions) {
    if (!only.empty() && std::find(only.begin(), only.end(), f.name) == only.end()) continue;
    const auto t0 = std::chrono::steady_clock::now();
    const Tally tally = checkAll(f, threads);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double covered = 4294967296.0 - static_cast<double>(tally.outside);
    std::printf("%-5s mismatches %llu  covered by the kernel %.0f, of which undecided %llu (%.4f%%)  %.1f s\n",
                f.name, static_cast<unsigned long long>(tally.mismatches), covered,
                static_cast<unsigned long long>(tally.undecided),
                100.0 * static_cast<double>(tally.undecided) / covered, secs);
    for (const Mismatch& m : tally.first) {
      std::printf("  x = 0x%08x (%a): got %a, library %a\n", m.bits,
                  static_cast<double>(std::bit_cast<float>(m.bits)), static_cast<double>(m.got),
                  static_cast<double>(m.expected));
    }
    if (tally.mismatches != 0) allGood = false;
  }
  std::printf("total %.1f s: %s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              allGood ? "all functions agree" : "MISMATCHES");
  return allGood ? 0 : 1;
}
