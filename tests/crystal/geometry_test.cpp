// Corners, rotation and normals of the crystal solid.
#include "iceray/crystal/geometry.h"

#include <gtest/gtest.h>

#include <numbers>

#include "crystal/crystal_fixture.h"

namespace {

using crystaltest::makeState;
using iceray::IcerayState;

constexpr float kS = 0.8660254f;  // sqrt(3)/2

TEST(Geometry, UnturnedPrismCorners) {
  IcerayState s = makeState(1, 2.0f);  // h = r = 1
  const float expected[12][3] = {
      {0, -1, 0.5f},  {kS, -0.5f, 0.5f},  {kS, 0.5f, 0.5f},  {0, 1, 0.5f},  {-kS, 0.5f, 0.5f},  {-kS, -0.5f, 0.5f},
      {0, -1, -0.5f}, {kS, -0.5f, -0.5f}, {kS, 0.5f, -0.5f}, {0, 1, -0.5f}, {-kS, 0.5f, -0.5f}, {-kS, -0.5f, -0.5f}};
  for (int i = 0; i < 12; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_EQ(s.geom.eck0[i][j], expected[i][j]) << "corner " << i + 1 << " coord " << j;
  }
  iceray::Eckneu(s, 0.0f, 0.0f, 0.0f);
  for (int i = 0; i < 12; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_EQ(s.geom.eck[i][j], expected[i][j]) << "corner " << i + 1;
  }
}

TEST(Geometry, UnturnedPrismNormals) {
  IcerayState s = makeState(1, 2.0f);
  iceray::Eckneu(s, 0.0f, 0.0f, 0.0f);
  iceray::SetEbenen(s);
  const float expected[8][3] = {{0, 0, 1},     {0, 0, -1},    {0.5f, -kS, 0}, {1, 0, 0},
                                {0.5f, kS, 0}, {-0.5f, kS, 0}, {-1, 0, 0},     {-0.5f, -kS, 0}};
  for (int k = 0; k < 8; ++k) {
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(s.geom.fnorm[k][j], expected[k][j], 1e-6) << "face " << k + 1;
  }
}

TEST(Geometry, TurnedEndPartHasSmallHexagonBelow) {
  IcerayState s = makeState(9, 2.0f);
  s.shapes.ff[8] = 0.4f;
  s.crystst.Tri = 3;
  iceray::SetEcken(s);
  EXPECT_EQ(s.geom.eck0[0][0], 0.0f);
  EXPECT_FLOAT_EQ(s.geom.eck0[0][1], 0.4f);  // corner 1: (0, ff r, -h/2)
  EXPECT_EQ(s.geom.eck0[0][2], -0.5f);
  EXPECT_EQ(s.geom.eck0[6][1], 1.0f);  // corner 7: (0, r, +h/2)
  EXPECT_EQ(s.geom.eck0[6][2], 0.5f);
  iceray::Eckneu(s, 0.0f, 0.0f, 0.0f);
  iceray::SetEbenen(s);
  EXPECT_NEAR(s.geom.fnorm[0][2], -1.0f, 1e-6);
  EXPECT_NEAR(s.geom.fnorm[1][2], 1.0f, 1e-6);
}

TEST(Geometry, AxisTiltedTowardsTheSun) {
  IcerayState s = makeState(1, 2.0f);
  const float pihalf = s.consts.pi / 2.0f;
  iceray::Eckneu(s, 0.0f, pihalf, 0.0f);
  iceray::SetEbenen(s);
  // The third column of DrehMa is the image of the crystal axis: (s1 s2, -c1 s2, c2).
  EXPECT_NEAR(s.walk.DrehMa[0][2], 0.0f, 1e-7);
  EXPECT_NEAR(s.walk.DrehMa[1][2], -1.0f, 1e-7);
  EXPECT_NEAR(s.walk.DrehMa[2][2], 0.0f, 1e-7);
  EXPECT_NEAR(s.geom.fnorm[0][1], -1.0f, 1e-6);  // face 1 faces -y, towards the sun
  EXPECT_NEAR(s.geom.fnorm[1][1], 1.0f, 1e-6);
}

TEST(Geometry, RotationIsOrthonormalAndAxisFollowsAngles) {
  IcerayState s = makeState(1, 0.5f);
  const float angles[][3] = {{0.3f, 1.1f, 2.0f}, {4.0f, 2.9f, 0.1f}, {-1.0f, 0.7f, 5.5f}};
  for (const auto& a : angles) {
    iceray::Eckneu(s, a[0], a[1], a[2]);
    const auto& m = s.walk.DrehMa;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        double d = 0;
        for (int k = 0; k < 3; ++k) d += double(m[i][k]) * m[j][k];
        EXPECT_NEAR(d, i == j ? 1.0 : 0.0, 1e-6);
      }
    }
    EXPECT_NEAR(m[0][2], std::sin(a[0]) * std::sin(a[1]), 1e-6);
    EXPECT_NEAR(m[1][2], -std::cos(a[0]) * std::sin(a[1]), 1e-6);
    EXPECT_NEAR(m[2][2], std::cos(a[1]), 1e-6);
  }
}

// Outward normals for every taper, turn and rotation: each normal points away from the centre
// (inside the solid) and is perpendicular to all edges of its face.
TEST(Geometry, NormalsPointOutOfTheSolid) {
  struct Case {
    float ff;
    std::int16_t tri;
    float dw1, dw2, dw3;
  };
  const Case cases[] = {{1.0f, 0, 0, 0, 0},         {0.5f, 0, 0.4f, 1.2f, 2.2f}, {0.3842f, 1, 3.0f, 0.2f, 5.0f},
                        {0.3842f, 3, 1.0f, 2.5f, 0.7f}, {1.0f, 2, 6.0f, 3.1f, 1.0f}, {0.05f, 3, 0.0f, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    IcerayState s = makeState(8, 1.3f);
    s.shapes.ff[7] = c.ff;
    s.crystst.Tri = c.tri;
    iceray::SetEcken(s);
    iceray::Eckneu(s, c.dw1, c.dw2, c.dw3);
    iceray::SetEbenen(s);
    const int faceCorners[8][6] = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}, {1, 2, 8, 7},  {2, 3, 9, 8},
                                   {3, 4, 10, 9},      {4, 5, 11, 10},       {5, 6, 12, 11}, {6, 1, 7, 12}};
    for (int k = 0; k < 8; ++k) {
      const int nc = k < 2 ? 6 : 4;
      const float* n = s.geom.fnorm[k];
      EXPECT_NEAR(crystaltest::norm(n), 1.0, 1e-6);
      float centre[3] = {0, 0, 0};
      for (int i = 0; i < nc; ++i) {
        for (int j = 0; j < 3; ++j) centre[j] += s.geom.eck[faceCorners[k][i] - 1][j] / nc;
      }
      EXPECT_GT(crystaltest::dot(n, centre), 0.0) << "face " << k + 1 << " ff " << c.ff << " Tri " << c.tri;
      for (int i = 0; i < nc; ++i) {
        const float* p = s.geom.eck[faceCorners[k][i] - 1];
        const float* q = s.geom.eck[faceCorners[k][(i + 1) % nc] - 1];
        const float e[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
        EXPECT_NEAR(crystaltest::dot(n, e), 0.0, 1e-5) << "face " << k + 1;
      }
    }
  }
}

// An end part (ff = 1 - 1.2316/dzuh, h = 2/dzuh) keeps its end faces parallel and leans its side
// faces by about 28.07 degrees against the axis, whatever its length.
TEST(Geometry, TaperLeansSideFacesTowardsTheSmallEnd) {
  for (float dzuh : {1.5f, 2.0f, 4.0f}) {
    IcerayState s = makeState(8, dzuh);
    s.shapes.ff[7] = iceray::endTaper(dzuh);
    iceray::SetEcken(s);
    iceray::Eckneu(s, 0.0f, 0.0f, 0.0f);
    iceray::SetEbenen(s);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(s.geom.fnorm[0][j], -s.geom.fnorm[1][j], 1e-6);
    for (int k = 2; k < 8; ++k) {
      EXPECT_NEAR(std::asin(s.geom.fnorm[k][2]) * 180.0 / std::numbers::pi, 28.07, 0.01) << "face " << k + 1;
    }
  }
}

TEST(Geometry, EndPartEndingInAPointGetsTheLimitNormal) {
  crystaltest::ArithmeticTraps traps;
  IcerayState s = makeState(8, iceray::kMinEndRatio);
  s.shapes.ff[7] = iceray::endTaper(iceray::kMinEndRatio);
  ASSERT_EQ(s.shapes.ff[7], 0.0f);
  iceray::SetEcken(s);
  iceray::Eckneu(s, 0.5f, 1.0f, 2.0f);
  iceray::SetEbenen(s);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(s.geom.fnorm[0][j], -s.geom.fnorm[1][j]);
  for (int k = 2; k < 8; ++k) EXPECT_NEAR(crystaltest::norm(s.geom.fnorm[k]), 1.0, 1e-6);
}

TEST(Geometry, Norm3) {
  float v[3] = {3.0f, -4.0f, 12.0f};
  iceray::Norm3(v);
  EXPECT_FLOAT_EQ(v[0], 3.0f / 13.0f);
  EXPECT_FLOAT_EQ(v[1], -4.0f / 13.0f);
  EXPECT_FLOAT_EQ(v[2], 12.0f / 13.0f);
  float z[3] = {0, 0, 0};
  crystaltest::ArithmeticTraps traps;
  iceray::Norm3(z);
  EXPECT_EQ(z[0], 0.0f);
}

}  // namespace
