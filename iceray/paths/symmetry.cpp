#include "iceray/paths/symmetry.h"

#include <algorithm>

namespace iceray::paths {

Path canonical(const Path& p) {
  Path c = p;
  int i0 = 0;
  while (i0 < p.n) {
    int i1 = i0;
    while (i1 < p.n && p.entry[i1] != kNextCrystal) ++i1;
    std::uint8_t best[kMaxPathEntries], cand[kMaxPathEntries];
    const int len = i1 - i0;
    std::copy(p.entry + i0, p.entry + i1, best);
    for (int g = 1; g < kSymmetries; ++g) {
      for (int k = 0; k < len; ++k) cand[k] = transformFace(p.entry[i0 + k], g);
      if (std::lexicographical_compare(cand, cand + len, best, best + len)) std::copy(cand, cand + len, best);
    }
    std::copy(best, best + len, c.entry + i0);
    i0 = i1 + 1;
  }
  return c;
}

}  // namespace iceray::paths
