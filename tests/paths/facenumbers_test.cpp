// The face numbers of paths for the parameter file's crystals against the crystals' geometry: a
// composite's pyramid face numbered 13 + k or 23 + k lies above or below prism face 3 + k (its
// outward normal at the same azimuth), the outer ends are numbered 1 at +z and 2 at -z, and the
// prism faces 3 to 8 go counter-clockwise seen from +z.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "crystal/crystal_fixture.h"
#include "iceray/crystal/composite.h"
#include "iceray/crystal/geometry.h"
#include "iceray/paths/facenumbers.h"

namespace {

using iceray::IcerayState;

// The outward normals of part tri of a class-9 composite in the crystal frame (no turn).
IcerayState part(std::int16_t tri) {
  IcerayState s = crystaltest::compositePart(tri);
  iceray::Eckneu(s, 0.0f, 0.0f, 0.0f);
  iceray::SetEbenen(s);
  return s;
}

double azimuthDeg(const float n[3]) { return std::atan2(double(n[1]), double(n[0])) * 180.0 / 3.14159265358979323846; }

TEST(FaceNumbers, MatchTheCompositeGeometry) {
  // The prism's (part 2) side faces: counter-clockwise seen from +z, 60 degrees apart.
  const IcerayState prism = part(2);
  std::map<int, double> prismAzimuth;
  for (int f = 3; f <= 8; ++f) {
    prismAzimuth[iceray::paths::parameterFileFace(static_cast<std::int16_t>(f), 2)] = azimuthDeg(prism.geom.fnorm[f - 1]);
    EXPECT_NEAR(prism.geom.fnorm[f - 1][2], 0.0, 1e-6);
  }
  for (int f = 4; f <= 8; ++f) EXPECT_NEAR(std::remainder(prismAzimuth[f] - prismAzimuth[f - 1], 360.0), 60.0, 1e-3) << f;
  // The end parts: each pyramid face's normal at the azimuth of the prism face its number names,
  // tilted up (part 1, faces 13-18) or down (part 3, faces 23-28); the outer ends up and down.
  for (const std::int16_t tri : {std::int16_t{1}, std::int16_t{3}}) {
    const IcerayState s = part(tri);
    for (int f = 3; f <= 8; ++f) {
      const int number = iceray::paths::parameterFileFace(static_cast<std::int16_t>(f), tri);
      ASSERT_EQ(number / 10, tri == 1 ? 1 : 2);
      const float* n = s.geom.fnorm[f - 1];
      EXPECT_NEAR(std::remainder(azimuthDeg(n) - prismAzimuth[number % 10], 360.0), 0.0, 1e-3) << "part " << tri << " face " << f;
      EXPECT_TRUE(tri == 1 ? n[2] > 0.0f : n[2] < 0.0f) << "part " << tri << " face " << f;
    }
    const int end = iceray::paths::parameterFileFace(1, tri);
    EXPECT_EQ(end, tri == 1 ? 1 : 2);
    EXPECT_TRUE(end == 1 ? s.geom.fnorm[0][2] > 0.5f : s.geom.fnorm[0][2] < -0.5f) << "part " << tri;
  }
  // A simple crystal: face 1 at +z, face 2 at -z.
  IcerayState simple = crystaltest::makeState(1);
  iceray::Eckneu(simple, 0.0f, 0.0f, 0.0f);
  iceray::SetEbenen(simple);
  EXPECT_GT(simple.geom.fnorm[0][2], 0.99f);
  EXPECT_LT(simple.geom.fnorm[1][2], -0.99f);
}

}  // namespace
