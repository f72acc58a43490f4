// Cost per ray of the sky image at 1024 x 1024: projecting a finished ray's direction and adding
// it to the image (grey and spectral), recording it in a block and merging the block, and the
// wavelength draw with its ice index. The directions are a fixed set of 2^16 spread over the
// view's hemisphere, so the image's memory traffic is that of a real run. Reports ns per ray.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <random>
#include <vector>

#include "iceray/render/develop.h"
#include "iceray/render/skyimage.h"
#include "iceray/render/wavelengths.h"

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

// A parallel run's workers adding handed-on blocks of 4096 hits into the one image at once, two
// ways: every add a relaxed atomic one (SkyImage::mergeShared, what the run does), or the image cut
// into stripes of rows, each behind a mutex, a block's hits sorted by stripe and added plainly
// stripe by stripe (each worker starting at a stripe of its own). Threads as the run's workers;
// the figure is ns per hit on each thread.
constexpr std::size_t kSharedBlock = 4096;

struct SharedImages {
  ImageGeometry g = geometry(Projection::Equidistant);
  SkyImage grey{g, ColourMode::Grey}, spectral{g, ColourMode::Spectral};
  std::vector<ImageBlock> blocks;  // kDirections / kSharedBlock blocks of consecutive directions
  SharedImages() {
    const Rays& r = rays();
    for (std::size_t b = 0; b < kDirections / kSharedBlock; ++b) {
      ImageBlock block;
      for (std::size_t i = b * kSharedBlock; i < (b + 1) * kSharedBlock; ++i) block.add(g, &r.d[3 * i], r.nm[i]);
      blocks.push_back(std::move(block));
    }
  }
};
SharedImages& sharedImages() {
  static SharedImages s;
  return s;
}

void BM_MergeShared(benchmark::State& state) {
  SharedImages& s = sharedImages();
  SkyImage& img = state.range(0) != 0 ? s.spectral : s.grey;
  std::size_t b = static_cast<std::size_t>(state.thread_index()) * 7;
  std::int64_t n = 0;
  for (auto _ : state) {
    const ImageBlock& block = s.blocks[b++ % s.blocks.size()];
    img.mergeShared(block);
    n += static_cast<std::int64_t>(block.hits().size());
  }
  state.SetItemsProcessed(n);
  state.SetLabel(state.range(0) != 0 ? "spectral" : "grey");
}
BENCHMARK(BM_MergeShared)->Arg(0)->Arg(1)->ThreadRange(1, 16)->UseRealTime();

constexpr int kStripes = 64;
struct StripedImage {
  std::vector<std::uint64_t> sums;
  std::size_t stride, pixelsPerStripe;
  std::mutex locks[kStripes];
  StripedImage(const ImageGeometry& g, std::size_t stride_)
      : sums(stride_ * static_cast<std::size_t>(g.pixelCount())),
        stride(stride_),
        pixelsPerStripe((static_cast<std::size_t>(g.pixelCount()) + kStripes - 1) / kStripes) {}
};

void BM_MergeStriped(benchmark::State& state) {
  SharedImages& s = sharedImages();
  const bool spectral = state.range(0) != 0;
  static StripedImage grey(s.g, 1), colour(s.g, 4);
  StripedImage& img = spectral ? colour : grey;
  const XyzWeights* table = xyzWeightTable();
  std::vector<ImageBlock::Hit> sorted(kSharedBlock);
  std::size_t b = static_cast<std::size_t>(state.thread_index()) * 7;
  std::int64_t n = 0;
  for (auto _ : state) {
    const auto& hits = s.blocks[b++ % s.blocks.size()].hits();
    std::size_t start[kStripes + 1] = {};
    for (const auto& h : hits) ++start[static_cast<std::size_t>(h.pixel) / img.pixelsPerStripe + 1];
    for (int k = 0; k < kStripes; ++k) start[k + 1] += start[k];
    std::size_t fill[kStripes];
    std::copy(start, start + kStripes, fill);
    for (const auto& h : hits) sorted[fill[static_cast<std::size_t>(h.pixel) / img.pixelsPerStripe]++] = h;
    for (int j = 0; j < kStripes; ++j) {
      const int k = (j + state.thread_index() * 5) % kStripes;
      if (start[k] == start[k + 1]) continue;
      std::lock_guard lock(img.locks[k]);
      for (std::size_t i = start[k]; i < start[k + 1]; ++i) {
        if (i + 16 < start[k + 1]) __builtin_prefetch(&img.sums[static_cast<std::size_t>(sorted[i + 16].pixel) * img.stride], 1);
        std::uint64_t* p = &img.sums[static_cast<std::size_t>(sorted[i].pixel) * img.stride];
        ++p[0];
        if (spectral) {
          const XyzWeights w = xyzWeights(table, sorted[i].nm);
          p[1] += w.x;
          p[2] += w.y;
          p[3] += w.z;
        }
      }
    }
    n += static_cast<std::int64_t>(hits.size());
  }
  state.SetItemsProcessed(n);
  state.SetLabel(spectral ? "spectral" : "grey");
}
BENCHMARK(BM_MergeStriped)->Arg(0)->Arg(1)->ThreadRange(1, 16)->UseRealTime();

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

// Once per image: exposure and tone of a 1024 x 1024 spectral image (the solid angles apart), on
// 1, 4 and 15 threads.
void BM_Develop(benchmark::State& state) {
  const auto g = geometry(Projection::Equidistant);
  SkyImage img(g, ColourMode::Spectral);
  const Rays& r = rays();
  for (std::size_t i = 0; i < kDirections; ++i) img.add(&r.d[3 * i], r.nm[i]);
  img.solidAngles();
  DevelopOptions opt;
  opt.hasSun = true;
  opt.threads = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) {
    const Developed d = develop(img, opt);
    benchmark::DoNotOptimize(d.rgb.data());
  }
}
BENCHMARK(BM_Develop)->Arg(1)->Arg(4)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SolidAngles(benchmark::State& state) {
  const auto g = geometry(Projection::Equidistant);
  for (auto _ : state) benchmark::DoNotOptimize(g.pixelSolidAngles(static_cast<std::int32_t>(state.range(0))).data());
}
BENCHMARK(BM_SolidAngles)->Arg(1)->Arg(4)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
