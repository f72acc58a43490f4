// The fast single-precision elementary functions against float(std::f(double(x))) on the argument
// ranges the simulation uses. "Throughput": independent calls over an array. "Latency": each
// argument depends on the previous result (adds one multiply and one add to every call).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "platform/elementary.h"

namespace {

std::vector<float> arguments(float lo, float hi) {
  std::mt19937 gen(20240611);
  std::uniform_real_distribution<float> dist(lo, hi);
  std::vector<float> v(4096);
  for (float& x : v) x = dist(gen);
  return v;
}

constexpr float kTwoPi = 6.2831853f;

const std::vector<float>& angles() {
  static const std::vector<float> v = arguments(-kTwoPi, kTwoPi);
  return v;
}
const std::vector<float>& cosines() {
  static const std::vector<float> v = arguments(-1.0f, 1.0f);
  return v;
}
const std::vector<float>& logArguments() {
  static const std::vector<float> v = arguments(0x1p-24f, 1.0f);
  return v;
}
// tan is evaluated where the simulation does: away from the poles.
const std::vector<float>& tanArguments() {
  static const std::vector<float> v = arguments(-1.5f, 1.5f);
  return v;
}

template <float (*F)(float), const std::vector<float>& (*Args)()>
void throughput(benchmark::State& state) {
  const std::vector<float>& v = Args();
  for (auto _ : state) {
    for (float x : v) benchmark::DoNotOptimize(F(x));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * v.size()));
}

template <float (*F)(float), const std::vector<float>& (*Args)()>
void latency(benchmark::State& state) {
  const std::vector<float>& v = Args();
  float y = 0.0f;
  for (auto _ : state) {
    for (float x : v) y = F(x + 0.0f * y);
    benchmark::DoNotOptimize(y);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * v.size()));
}

float librarySin(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
float libraryCos(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
float libraryTan(float x) { return static_cast<float>(std::tan(static_cast<double>(x))); }
float libraryAsin(float x) { return static_cast<float>(std::asin(static_cast<double>(x))); }
float libraryAcos(float x) { return static_cast<float>(std::acos(static_cast<double>(x))); }
float libraryLog(float x) { return static_cast<float>(std::log(static_cast<double>(x))); }
float librarySqrt(float x) { return static_cast<float>(std::sqrt(static_cast<double>(x))); }

float fastSin(float x) { return platform::fsin(x); }
float fastCos(float x) { return platform::fcos(x); }
float fastTan(float x) { return platform::ftan(x); }
float fastAsin(float x) { return platform::fasin(x); }
float fastAcos(float x) { return platform::facos(x); }
float fastLog(float x) { return platform::flog(x); }
float fastSqrt(float x) { return platform::fsqrt(x); }

const std::vector<float>& sqrtArguments() {
  static const std::vector<float> v = arguments(0.0f, 4.0f);
  return v;
}

#define ELEMENTARY_BENCH(name, fast, library, args)                       \
  BENCHMARK(throughput<fast, args>)->Name(name "/fast/throughput");       \
  BENCHMARK(throughput<library, args>)->Name(name "/library/throughput"); \
  BENCHMARK(latency<fast, args>)->Name(name "/fast/latency");             \
  BENCHMARK(latency<library, args>)->Name(name "/library/latency")

ELEMENTARY_BENCH("sin", fastSin, librarySin, angles);
ELEMENTARY_BENCH("cos", fastCos, libraryCos, angles);
ELEMENTARY_BENCH("tan", fastTan, libraryTan, tanArguments);
ELEMENTARY_BENCH("asin", fastAsin, libraryAsin, cosines);
ELEMENTARY_BENCH("acos", fastAcos, libraryAcos, cosines);
ELEMENTARY_BENCH("log", fastLog, libraryLog, logArguments);
ELEMENTARY_BENCH("sqrt", fastSqrt, librarySqrt, sqrtArguments);

}  // namespace

BENCHMARK_MAIN();
