// Cost per ray of the sky image at 1024 x 1024: projecting a finished ray's direction and adding
// it to the image (grey and spectral), recording it in a block and merging the block, and the
// wavelength draw with its ice index. The directions are a fixed set of 2^16 spread over the
// view's hemisphere, so the image's memory traffic is that of a real run. Reports ns per ray.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "iceray/render/develop.h"
#include "iceray/render/skyimage.h"
#include "iceray/render/spectrum.h"

namespace {

using namespace iceray::render;

constexpr std::size_t kDirections = 1 << 16;

struct Rays {
  std::vector<float> d;    // 3 per ray
  std::vector<float> nm;
};

const Rays& rays() {
  static const Rays r = [] {
    Rays out;
    std::mt19937_64 gen(99);
    auto u = [&] { return static_cast<double>(gen() >> 11) * 0x1.0p-53; };
    for (std::size_t i = 0; i < kDirections; ++i) {
      const double y = u(), phi = 2.0 * std::numbers::pi * u(), s = std::sqrt(1.0 - y * y);
      out.d.insert(out.d.end(), {static_cast<float>(s * std::cos(phi)), static_cast<float>(y),
                                 static_cast<float>(s * std::sin(phi))});
      out.nm.push_back(static_cast<float>(sampleSolarWavelength(u())));
    }
    return out;
  }();
  return r;
}

ImageGeometry geometry(Projection p) {
  ImageSettings s;
  s.projection = p;
  s.height = 1024;
  return *ImageGeometry::make(s);
}

void BM_AddGrey(benchmark::State& state) {
  const auto g = geometry(static_cast<Projection>(state.range(0)));
  SkyImage img(g, ColourMode::Grey);
  const Rays& r = rays();
  std::size_t i = 0;
  for (auto _ : state) {
    img.add(&r.d[3 * i]);
    i = (i + 1) & (kDirections - 1);
  }
  benchmark::DoNotOptimize(img.rays());
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::string(projectionName(g.settings().projection)));
}
BENCHMARK(BM_AddGrey)->DenseRange(0, 3);

void BM_AddSpectral(benchmark::State& state) {
  const auto g = geometry(Projection::Equidistant);
  SkyImage img(g, ColourMode::Spectral);
  const Rays& r = rays();
  std::size_t i = 0;
  for (auto _ : state) {
    img.add(&r.d[3 * i], r.nm[i]);
    i = (i + 1) & (kDirections - 1);
  }
  benchmark::DoNotOptimize(img.rays());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddSpectral);

// A parallel run's share: the worker records a block of 10^4 rays, the writer merges it.
void BM_BlockRecordAndMerge(benchmark::State& state) {
  const auto g = geometry(Projection::Equidistant);
  SkyImage img(g, ColourMode::Spectral);
  ImageBlock block;
  constexpr std::size_t kBlock = 10000;
  block.reserve(kBlock);
  const Rays& r = rays();
  std::size_t i = 0;
  for (auto _ : state) {
    block.clear();
    for (std::size_t k = 0; k < kBlock; ++k) {
      block.add(g, &r.d[3 * i], r.nm[i]);
      i = (i + 1) & (kDirections - 1);
    }
    img.merge(block);
  }
  benchmark::DoNotOptimize(img.rays());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBlock));
}
BENCHMARK(BM_BlockRecordAndMerge);

// The two halves of the block path apart: projection only, and merging a recorded block.
void BM_Project(benchmark::State& state) {
  const auto g = geometry(static_cast<Projection>(state.range(0)));
  const Rays& r = rays();
  std::size_t i = 0;
  std::int64_t sum = 0;
  for (auto _ : state) {
    sum += g.pixelOf(&r.d[3 * i]);
    i = (i + 1) & (kDirections - 1);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::string(projectionName(g.settings().projection)));
}
BENCHMARK(BM_Project)->DenseRange(0, 3);

void BM_MergeBlock(benchmark::State& state) {
  const auto g = geometry(Projection::Equidistant);
  const auto mode = state.range(0) != 0 ? ColourMode::Spectral : ColourMode::Grey;
  SkyImage img(g, mode);
  ImageBlock block;
  const Rays& r = rays();
  for (std::size_t i = 0; i < kDirections; ++i) block.add(g, &r.d[3 * i], r.nm[i]);
  for (auto _ : state) img.merge(block);
  benchmark::DoNotOptimize(img.rays());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block.hits().size()));
  state.SetLabel(mode == ColourMode::Spectral ? "spectral" : "grey");
}
BENCHMARK(BM_MergeBlock)->Arg(0)->Arg(1);

void BM_WavelengthAndIndex(benchmark::State& state) {
  std::mt19937_64 gen(3);
  double sum = 0.0;
  for (auto _ : state) {
    const double nm = sampleSolarWavelength(static_cast<double>(gen() >> 11) * 0x1.0p-53);
    sum += iceIndex(nm);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WavelengthAndIndex);

// Once per image: solid angles, exposure, tone and encoding of a 1024 x 1024 spectral image.
void BM_Develop(benchmark::State& state) {
  const auto g = geometry(Projection::Equidistant);
  SkyImage img(g, ColourMode::Spectral);
  const Rays& r = rays();
  for (std::size_t i = 0; i < kDirections; ++i) img.add(&r.d[3 * i], r.nm[i]);
  for (auto _ : state) {
    const Developed d = develop(img, {});
    benchmark::DoNotOptimize(d.rgb.data());
  }
}
BENCHMARK(BM_Develop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
