// The face numbers of paths for the parameter file's crystals, from the walk's face (1..8 of the
// solid it walks) and part (crystst.Tri). A simple crystal's faces are numbered as in paths: 1 the
// end at +z of the crystal frame (the c-axis's end), 2 the other, 3 to 8 the side faces counter-
// clockwise seen from +z (face 3's normal at -60 degrees azimuth, face 4's at 0, ...). A composite
// crystal (classes 8-11) is walked a part at a time: part 1, the end part beyond the prism's face 1,
// has its outer end (face 1) and its pyramid faces 3-8 above prism faces 3-8 (13-18); part 2 is
// the prism (its end faces are joints); part 3 is part 1 turned by 180 degrees about x, so its outer
// end is face 2 and its pyramid face k lies below the prism face at the mirrored azimuth (3<->5,
// 4, 6<->8, 7 stay: 25, 24, 23, 28, 27, 26). Joints are no faces (0).
#pragma once

#include <cstdint>

namespace iceray::paths {

constexpr std::uint8_t parameterFileFace(std::int16_t face, std::int16_t part) {
  if (part == 0) return static_cast<std::uint8_t>(face);
  if (face <= 2) {
    if (part == 2 || face == 2) return 0;  // a joint between parts
    return part == 1 ? 1 : 2;
  }
  if (part == 1) return static_cast<std::uint8_t>(10 + face);
  if (part == 2) return static_cast<std::uint8_t>(face);
  constexpr std::uint8_t mirrored[9] = {0, 0, 0, 5, 4, 3, 8, 7, 6};
  return static_cast<std::uint8_t>(20 + mirrored[face]);
}

}  // namespace iceray::paths
