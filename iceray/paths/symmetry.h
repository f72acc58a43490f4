// The symmetries of the hexagonal crystal acting on face numbers, and the canonical form of a
// path under them. The group has 24 elements: turns by multiples of 60 degrees about the c-axis,
// the mirror through a prism face's normal (the plane holding the c-axis and the normal of face 3),
// and the swap of the two ends (1 <-> 2, 13-18 <-> 23-28). Each crystal of a path has its own
// orientation, so each crystal's faces are turned on their own. The canonical form is the
// lexicographically smallest image of each crystal's faces: "4-6", "8-4" and "5-3" become "3-5",
// "2-4" becomes "1-3", "3-1" stays (entry and exit are not swapped: the way through the crystal is
// part of the path, and "1-3" and "3-1" are two classes).
#pragma once

#include <cstdint>

#include "iceray/paths/path.h"

namespace iceray::paths {

inline constexpr int kSymmetries = 24;

// Element g of the group (0..23): turn by (g % 6) * 60 degrees, mirror when (g / 6) % 2, end swap
// when g / 12; the mirror first, then the turn, then the swap.
constexpr std::uint8_t transformFace(std::uint8_t f, int g) {
  if (f == kNextCrystal) return f;
  const int turn = g % 6;
  const bool mirror = (g / 6) % 2 != 0;
  const bool swap = g >= 12;
  if (f <= 2) return swap ? static_cast<std::uint8_t>(3 - f) : f;
  int cap = f / 10;  // 0 prism, 1 top cap, 2 bottom cap
  int i = f % 10 - 3;
  if (mirror) i = (6 - i) % 6;
  i = (i + turn) % 6;
  if (swap && cap != 0) cap = 3 - cap;
  return static_cast<std::uint8_t>(10 * cap + 3 + i);
}

// The path with each crystal's faces replaced by their smallest image under the group.
Path canonical(const Path& p);

// Whether two paths are of one class (their canonical forms are equal).
inline bool sameClass(const Path& a, const Path& b) { return canonical(a) == canonical(b); }

}  // namespace iceray::paths
