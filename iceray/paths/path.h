// A ray path: the faces a ray meets inside each crystal it passes, entry first, exit last, as a
// fixed-size value the ray loop fills without allocating. Face numbers are those users name:
// 1 the top basal face (the end the c-axis points to), 2 the bottom one, 3 to 8 the prism faces
// counter-clockwise seen from above face 1, 13 to 18 the top cap's pyramid faces above faces 3 to 8,
// 23 to 28 the bottom cap's. The crystals of one ray follow each other, separated by kNextCrystal;
// each crystal keeps its population (a parameter-file class, a scene's population) by index.
// The text form (notation.h) joins faces by '-' and crystals by '>': "3-5", "1-3>3-5".
#pragma once

#include <algorithm>
#include <cstdint>

namespace iceray::paths {

// Entries of a path (faces and crystal separators); a longer path keeps its first entries and is
// marked truncated.
inline constexpr int kMaxPathEntries = 24;
// Crystals of a path whose populations are kept; the crystals after them share the last one's slot.
inline constexpr int kMaxPathCrystals = 8;
inline constexpr std::uint8_t kNextCrystal = 0;

// Whether f is a face number of the notation.
constexpr bool isFace(int f) { return (f >= 1 && f <= 8) || (f >= 13 && f <= 18) || (f >= 23 && f <= 28); }

struct Path {
  std::uint8_t n = 0;          // entries used
  std::uint8_t crystals = 0;   // crystals begun
  std::uint8_t truncated = 0;  // 1: entries were dropped at the end
  std::uint8_t start = 0;      // index of the current crystal's first face
  std::uint8_t entry[kMaxPathEntries] = {};
  std::uint8_t population[kMaxPathCrystals] = {};

  void clear() { n = crystals = truncated = start = 0; }

  // The ray enters its next crystal through `face`.
  void enterCrystal(std::uint8_t face, std::uint8_t pop) {
    if (crystals > 0) push(kNextCrystal);
    population[std::min<int>(crystals, kMaxPathCrystals - 1)] = pop;
    crystals = static_cast<std::uint8_t>(crystals + 1);
    start = n;
    push(face);
  }
  // The walk starts the present crystal afresh (its entry search found no way on): its faces so
  // far are dropped.
  void restartCrystal(std::uint8_t face) {
    n = start;
    truncated = 0;
    push(face);
  }
  void addFace(std::uint8_t face) { push(face); }

  // True when every crystal of the path was met by an outer reflection only (one face each).
  bool reflectedOnly() const {
    if (n == 0) return false;
    int run = 0;
    for (int i = 0; i < n; ++i) {
      if (entry[i] == kNextCrystal) {
        if (run != 1) return false;
        run = 0;
      } else {
        ++run;
      }
    }
    return run == 1 && truncated == 0;
  }

  friend bool operator==(const Path& a, const Path& b) {
    if (a.n != b.n || a.crystals != b.crystals || a.truncated != b.truncated) return false;
    if (!std::equal(a.entry, a.entry + a.n, b.entry)) return false;
    const int pc = std::min<int>(a.crystals, kMaxPathCrystals);
    return std::equal(a.population, a.population + pc, b.population);
  }

 private:
  void push(std::uint8_t e) {
    if (n < kMaxPathEntries) {
      entry[n++] = e;
    } else {
      truncated = 1;
    }
  }
};

// FNV-1a over the entries, the crystal count, the truncation mark and the populations.
inline std::uint64_t hashOf(const Path& p) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&h](std::uint8_t b) { h = (h ^ b) * 1099511628211ull; };
  mix(p.n);
  mix(p.crystals);
  mix(p.truncated);
  for (int i = 0; i < p.n; ++i) mix(p.entry[i]);
  for (int i = 0; i < std::min<int>(p.crystals, kMaxPathCrystals); ++i) mix(p.population[i]);
  return h;
}

}  // namespace iceray::paths
