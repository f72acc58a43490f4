// Scenes of the packet walk for its tests and benchmarks: a hexagonal prism's planes and a few
// orientation laws.
#pragma once

#include <cmath>
#include <cstdint>

#include "iceray/crystal/simd/packet.h"

namespace iceray::simd::fixture {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kDeg = kPi / 180.0f;

// A hexagonal prism of corner radius 1 and length 2 / ratio: faces 1, 2 basal, 3..8 prism faces at
// -60 + 60 i degrees.
inline PacketPlanes Prism(float ratio) {
  PacketPlanes p{};
  const float half = 1.0f / ratio;
  auto add = [&p](float x, float y, float z, float d, int face) {
    p.nx[p.planes] = x, p.ny[p.planes] = y, p.nz[p.planes] = z, p.d[p.planes] = d;
    p.face[p.planes++] = static_cast<std::int8_t>(face);
  };
  add(0, 0, 1, half, 1);
  add(0, 0, -1, half, 2);
  for (int i = 0; i < 6; ++i) {
    const double a = (-60.0 + 60.0 * i) * 3.14159265358979323846 / 180.0;
    add(static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0, std::sqrt(3.0f) / 2.0f, 3 + i);
  }
  p.radius = std::sqrt(1.0f + half * half);
  return p;
}

inline PacketScene RandomColumns() {
  PacketScene s;
  s.sun[0] = 0.0f, s.sun[1] = -std::cos(20.0f * kDeg), s.sun[2] = -std::sin(20.0f * kDeg);
  s.zenith = {LaneLaw::Sphere, 0, 0, false};
  s.azimuth = {LaneLaw::Uniform, 0, 2 * kPi, true};
  s.roll = {LaneLaw::Uniform, 0, 2 * kPi, true};
  s.crystal = Prism(0.5f);
  return s;
}

// Tilted plates: every law of a variable once.
inline PacketScene Plates() {
  PacketScene s = RandomColumns();
  s.zenith = {LaneLaw::Gauss, 0, 3 * kDeg, false};
  s.azimuth = {LaneLaw::Uniform, 0, 2 * kPi, true};
  s.roll = {LaneLaw::Laplace, 10 * kDeg, 5 * kDeg, false};
  s.crystal = Prism(4.0f);
  return s;
}

inline PacketScene FixedAndUniform() {
  PacketScene s = RandomColumns();
  s.zenith = {LaneLaw::Fixed, 80 * kDeg, 0, false};
  s.azimuth = {LaneLaw::Uniform, -kPi, 0.5f * kPi, false};
  return s;
}

}  // namespace iceray::simd::fixture
