#include "iceray/paths/symmetry.h"

#include <algorithm>
#include <array>

namespace iceray::paths {

namespace {

// transformFace for every element and face number (0..28), looked up.
constexpr auto kTable = [] {
  std::array<std::array<std::uint8_t, 29>, kSymmetries> t{};
  for (int g = 0; g < kSymmetries; ++g)
    for (int f = 0; f < 29; ++f) t[g][f] = isFace(f) ? transformFace(static_cast<std::uint8_t>(f), g) : static_cast<std::uint8_t>(f);
  return t;
}();

}  // namespace

Path canonical(const Path& p) {
  Path c = p;
  int i0 = 0;
  while (i0 < p.n) {
    int i1 = i0;
    while (i1 < p.n && p.entry[i1] != kNextCrystal) ++i1;
    // The smallest image, element by element: a candidate is dropped at its first face above the
    // best so far (most are at the first or second face).
    std::uint8_t* best = c.entry + i0;
    for (int g = 1; g < kSymmetries; ++g) {
      const auto& t = kTable[static_cast<std::size_t>(g)];
      int k = i0;
      while (k < i1 && t[p.entry[k]] == best[k - i0]) ++k;
      if (k == i1 || t[p.entry[k]] > best[k - i0]) continue;
      for (; k < i1; ++k) best[k - i0] = t[p.entry[k]];
    }
    i0 = i1 + 1;
  }
  return c;
}

}  // namespace iceray::paths
