// A path packed into five 64-bit words for the per-ray lookups (the classifier's memo, the census
// tables): the counts, the entries and the populations in use, the bytes past them zeroed (a
// path's array keeps stale entries after a crystal is restarted), so that two keys are equal
// exactly when the paths are (Path's operator==), compared and hashed a word at a time instead of
// entry by entry.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "iceray/paths/path.h"

namespace iceray::paths {

struct PathKey {
  std::uint64_t w[5] = {};

  friend bool operator==(const PathKey& a, const PathKey& b) {
    return ((a.w[0] ^ b.w[0]) | (a.w[1] ^ b.w[1]) | (a.w[2] ^ b.w[2]) | (a.w[3] ^ b.w[3]) | (a.w[4] ^ b.w[4])) == 0;
  }
};

static_assert(kMaxPathEntries == 24 && kMaxPathCrystals == 8, "PathKey packs 24 entries and 8 populations");

namespace detail {

// The word of 8 bytes at b.
inline std::uint64_t word(const std::uint8_t* b) {
  std::uint64_t v;
  std::memcpy(&v, b, sizeof v);
  return v;
}

// masks[k]: the bits of a word's first k bytes in memory order (k = 0..8).
inline constexpr auto kFirstBytes = [] {
  struct Masks {
    std::uint64_t m[9];
  } t{};
  for (int k = 0; k < 8; ++k) {
    const std::uint64_t low = (std::uint64_t{1} << (8 * k)) - 1;
    t.m[k] = std::endian::native == std::endian::little ? low : ~(~std::uint64_t{0} >> (8 * k));
  }
  t.m[8] = ~std::uint64_t{0};
  return t;
}();

inline std::uint64_t firstBytes(int k) { return kFirstBytes.m[std::clamp(k, 0, 8)]; }

}  // namespace detail

inline PathKey keyOf(const Path& p) {
  PathKey k;
  const int n = p.n;
  k.w[0] = std::uint64_t{p.n} | std::uint64_t{p.crystals} << 8 | std::uint64_t{p.truncated} << 16;
  k.w[1] = detail::word(p.entry) & detail::firstBytes(n);
  k.w[2] = detail::word(p.entry + 8) & detail::firstBytes(n - 8);
  k.w[3] = detail::word(p.entry + 16) & detail::firstBytes(n - 16);
  k.w[4] = detail::word(p.population) & detail::firstBytes(p.crystals);
  return k;
}

// A hash of the key for table slots: the words multiplied by odd constants (independent products)
// and folded, so the low bits depend on every entry. Outputs never depend on its values.
inline std::uint64_t slotHash(const PathKey& k) {
  std::uint64_t h = k.w[0] * 0x9e3779b97f4a7c15ull + k.w[1] * 0xc2b2ae3d27d4eb4full + k.w[2] * 0x165667b19e3779f9ull +
                    k.w[3] * 0xd6e8feb86659fd93ull + k.w[4] * 0xff51afd7ed558ccdull;
  h ^= h >> 32;
  h *= 0x94d049bb133111ebull;
  h ^= h >> 29;
  return h;
}

}  // namespace iceray::paths
