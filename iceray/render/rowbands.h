// Work on an image's rows in bands on a few threads: the once-per-image steps (solid angles,
// developing) at the end of a run, where the workers' cores are free again. Each band's result
// must depend on its rows only, so that the image is the same for every thread count.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace iceray::render {

// Rows of a band: bands are cut from the image's height alone, never from the thread count.
inline constexpr std::int32_t kBandRows = 16;

inline std::int32_t rowBandCount(std::int32_t height) { return std::max<std::int32_t>(1, (height + kBandRows - 1) / kBandRows); }

// Calls fn(band, y0, y1) for the bands of rows [y0, y1) covering 0 .. height, numbered from the
// top, on up to `threads` threads (the calling thread among them), each taking the next band
// left; returns when all are done. The rows differ in cost (sky or none, the sun's disc), so the
// bands are small and handed out as the threads come.
template <class F>
void forRowBands(std::int32_t height, std::int32_t threads, F&& fn) {
  const std::int32_t nbands = rowBandCount(height);
  std::atomic<std::int32_t> next{0};
  auto work = [&] {
    for (std::int32_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < nbands;)
      fn(k, std::min(height, k * kBandRows), std::min(height, (k + 1) * kBandRows));
  };
  const std::int32_t n = std::max<std::int32_t>(1, std::min(threads, nbands));
  std::vector<std::jthread> others;
  others.reserve(static_cast<std::size_t>(n - 1));
  for (std::int32_t i = 1; i < n; ++i) others.emplace_back(work);
  work();
}

}  // namespace iceray::render
