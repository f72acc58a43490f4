// Work on an image's rows in bands on a few threads: the once-per-image steps (solid angles,
// developing) at the end of a run, where the workers' cores are free again. Each band's result
// must depend on its rows only, so that the image is the same for every thread count.
#pragma once

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace iceray::render {

// Calls fn(band, y0, y1) for bands of rows [y0, y1) covering 0 .. height, on up to `threads`
// threads (the calling thread takes the first band); returns when all are done. Bands are cut from
// the thread count (at least 64 rows each), numbered from the top.
template <class F>
void forRowBands(std::int32_t height, std::int32_t threads, F&& fn) {
  constexpr std::int32_t kMinRows = 64;
  const std::int32_t n = std::max<std::int32_t>(1, std::min<std::int32_t>(threads, (height + kMinRows - 1) / kMinRows));
  auto band = [&](std::int32_t k) {
    fn(k, static_cast<std::int32_t>(std::int64_t(height) * k / n), static_cast<std::int32_t>(std::int64_t(height) * (k + 1) / n));
  };
  if (n == 1) {
    band(0);
    return;
  }
  std::vector<std::jthread> others;
  others.reserve(static_cast<std::size_t>(n - 1));
  for (std::int32_t k = 1; k < n; ++k) others.emplace_back(band, k);
  band(0);
}

// Bands forRowBands makes of height rows on `threads` threads.
inline std::int32_t rowBandCount(std::int32_t height, std::int32_t threads) {
  return std::max<std::int32_t>(1, std::min<std::int32_t>(threads, (height + 63) / 64));
}

}  // namespace iceray::render
