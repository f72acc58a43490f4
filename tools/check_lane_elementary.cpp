// Exhaustive check of iceray/crystal/simd/lane_elementary.h: the largest error of each lane
// function over every float of its domain against the double function, which proves the bounds
// written there. Run by hand after changing a function (some 30 s on 15 threads):
// check_lane_elementary [-j THREADS]. Exit status 1 when a bound is exceeded.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "iceray/crystal/simd/lane_elementary.h"
#include "iceray/crystal/simd/lane_error.h"
#include "iceray/crystal/simd/lanes.h"

namespace {

using iceray::simd::ScalarLanes;
namespace s = iceray::simd;

// Running maxima of the two error measures. They are tracked apart because a result is judged by
// only one of them, and each keeps the argument that produced it.
struct Worst {
  double ulps = 0.0, absolute = 0.0;
  float atUlps = 0.0f, atAbsolute = 0.0f;
};

struct Function {
  const char* name;
  float (*lane)(float);
  double (*truth)(double);
  float lo, hi;           // domain
  double bound;           // ulps
  // Compared strictly with the size of the true result: at 0x1p-10, a sine of 0x1p-11 goes to the
  // absolute bound and one of exactly 0x1p-10 to the ulp bound. Zero sends every result to the ulp
  // bound.
  double absoluteBelow;   // results below this are judged by the absolute bound instead
  double absoluteBound;
};

// The lambdas capture nothing, so they convert to plain function pointers; they also pin the
// template argument and pick the double overload of the library function.
const Function kFunctions[] = {
    {"sin", [](float x) { return s::laneSin<ScalarLanes>(x); }, [](double x) { return std::sin(x); },
     -s::kLaneTrigLimit, s::kLaneTrigLimit, s::kSinCosUlps, 0x1p-10, s::kSinCosAbsolute},
    {"cos", [](float x) { return s::laneCos<ScalarLanes>(x); }, [](double x) { return std::cos(x); },
     -s::kLaneTrigLimit, s::kLaneTrigLimit, s::kSinCosUlps, 0x1p-10, s::kSinCosAbsolute},
    {"asin", [](float x) { return s::laneAsin<ScalarLanes>(x); }, [](double x) { return std::asin(x); }, -1.0f, 1.0f,
     s::kAsinUlps, 0.0, 0.0},
    {"acos", [](float x) { return s::laneAcos<ScalarLanes>(x); }, [](double x) { return std::acos(x); }, -1.0f, 1.0f,
     s::kAcosUlps, 0.0, 0.0},
    {"atan", [](float x) { return s::laneAtan<ScalarLanes>(x); }, [](double x) { return std::atan(x); },
     -INFINITY, INFINITY, s::kAtanUlps, 0.0, 0.0},
};

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  if (argc == 3 && std::strcmp(argv[1], "-j") == 0) threads = static_cast<unsigned>(std::stoul(argv[2]));
  bool ok = true;
  for (const Function& f : kFunctions) {
    std::mutex mutex;
    Worst total;
    std::vector<std::thread> pool;
    const std::uint64_t patterns = 1ull << 32;
    // t is captured by value because the loop goes on changing it; the rest is shared by reference
    // and outlives the threads, which are joined below.
    for (unsigned t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] {
        Worst w;
        // Threads take interleaved patterns (of 4, thread 1 takes 1, 5, 9...), so the runs of
        // patterns outside a narrow domain are shared evenly. The counter needs 64 bits to reach
        // 2^32 and stop.
        for (std::uint64_t i = t; i < patterns; i += threads) {
          const float x = std::bit_cast<float>(static_cast<std::uint32_t>(i));
          // Written as a negation so that NaN patterns are skipped too; atan's domain keeps both
          // infinities.
          if (!(x >= f.lo && x <= f.hi)) continue;
          const float got = f.lane(x);
          const double truth = f.truth(x);
          const double err = s::ulpError(got, truth);
          // Near a zero of the function an ulp of the result shrinks towards nothing, so a tiny
          // absolute error would count as many ulps.
          if (std::fabs(truth) < f.absoluteBelow) {
            const double a = std::fabs(static_cast<double>(got) - truth);
            if (a > w.absolute) w = {w.ulps, a, w.atUlps, x};
          } else if (!(err <= w.ulps)) {
            w = {err, w.absolute, x, w.atAbsolute};
          }
        }
        // Taken once per thread, after its scan, so the scan itself runs without locking.
        const std::lock_guard<std::mutex> lock(mutex);
        if (!(w.ulps <= total.ulps)) total.ulps = w.ulps, total.atUlps = w.atUlps;
        if (w.absolute > total.absolute) total.absolute = w.absolute, total.atAbsolute = w.atAbsolute;
      });
    }
    for (std::thread& th : pool) th.join();
    // Where no absolute threshold is set, total.absolute stays 0 and meets its bound of 0.
    const bool pass = total.ulps <= f.bound && total.absolute <= f.absoluteBound;
    ok = ok && pass;
    std::printf("%-5s max %.3f ulp at %a", f.name, total.ulps, static_cast<double>(total.atUlps));
    if (f.absoluteBelow > 0.0)
      std::printf(", below %a max %a absolute at %a", f.absoluteBelow, total.absolute, static_cast<double>(total.atAbsolute));
    // The absolute bound is not printed: EXCEEDED beside an ulp figure within its bound points to
    // the absolute one.
    std::printf(" (bound %.1f ulp) %s\n", f.bound, pass ? "ok" : "EXCEEDED");
  }
  return ok ? 0 : 1;
}
