// Scenes of the packet walk for its tests and benchmarks: a hexagonal prism's planes and a few
// orientation laws.
#pragma once

#include <cmath>
#include <cstdint>

#include "iceray/crystal/simd/packet.h"
#include "platform/random.h"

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

// One population, or two of the given weights; ice's index 1.31.
class FixedSun final : public PacketSource {
 public:
  explicit FixedSun(float secondWeight = 0.0f) : second_(secondWeight) {}
  std::int32_t population(platform::Random& rng) override { return rng.uniform(iseed) < second_ ? 1 : 0; }
  void startAttempt(platform::Random&, std::int32_t, PacketRayStart& out) override {
    out.index = 1.31f;
    out.nm = 0.0f;
    out.colour = -1;
  }
  void drawShape(platform::Random& rng, std::int32_t, PacketPlanes& out) override {
    out = Prism(0.5f + rng.uniform(iseed));
  }

 private:
  float second_;
};

// The sun 20 degrees high, the light travelling north and down.
inline const float kSun[3] = {0.0f, -0.93969262f, -0.34202014f};

inline PacketScene RandomColumns() {
  PacketScene s;
  for (int i = 0; i < 3; ++i) s.sun.dir[i] = kSun[i];
  PacketPopulation& p = s.pop[0];
  p.zenith = {LaneLaw::Sphere, 0, 0, false};
  p.azimuth = {LaneLaw::Uniform, 0, 2 * kPi, true};
  p.roll = {LaneLaw::Uniform, 0, 2 * kPi, true};
  p.shape = Prism(0.5f);
  p.radius = p.shape.radius;
  s.maxPlanes = 8;
  return s;
}

// Tilted plates: every law of a variable once.
inline PacketScene Plates() {
  PacketScene s = RandomColumns();
  PacketPopulation& p = s.pop[0];
  p.zenith = {LaneLaw::Gauss, 0, 3 * kDeg, false};
  p.azimuth = {LaneLaw::Uniform, 0, 2 * kPi, true};
  p.roll = {LaneLaw::Laplace, 10 * kDeg, 5 * kDeg, false};
  p.shape = Prism(4.0f);
  p.radius = p.shape.radius;
  return s;
}

inline PacketScene FixedAndUniform() {
  PacketScene s = RandomColumns();
  s.pop[0].zenith = {LaneLaw::Fixed, 80 * kDeg, 0, false};
  s.pop[0].azimuth = {LaneLaw::Uniform, -kPi, 0.5f * kPi, false};
  return s;
}

// Two populations: the random columns, and plates of variable thickness (drawShape) with a
// Gaussian tilt; the second weighs 0.4.
inline PacketScene TwoPopulations() {
  PacketScene s = RandomColumns();
  s.populations = 2;
  s.pop[1] = Plates().pop[0];
  s.pop[1].fixedShape = false;
  s.pop[1].radius = Prism(0.5f).radius;
  return s;
}

}  // namespace iceray::simd::fixture
