// The face test on hand-made lines through the unturned prism.
#include "iceray/crystal/facetest.h"

#include <gtest/gtest.h>

#include "crystal/crystal_fixture.h"

namespace {

using crystaltest::makeState;
using crystaltest::set3;
using iceray::IcerayState;

constexpr float kS = 0.8660254f;

IcerayState unturned(float dzuh, float ff = 1.0f) {
  IcerayState s = makeState(1, dzuh);
  s.shapes.ff[0] = ff;
  iceray::SetEcken(s);
  iceray::Eckneu(s, 0.0f, 0.0f, 0.0f);
  iceray::SetEbenen(s);
  return s;
}

std::int16_t cut(IcerayState& s, std::int16_t face) {
  std::int16_t ja = -1;
  iceray::Schnit(s, face, ja);
  return ja;
}

TEST(FaceTest, LineAlongTheAxisCutsBothEndsOnly) {
  IcerayState s = unturned(2.0f);
  set3(s.rayst.R1, 0, 0, 0);
  set3(s.rayst.av3, 0, 0, -1);
  EXPECT_EQ(cut(s, 1), 1);
  EXPECT_EQ(s.rayst.hitp[2], 0.5f);
  EXPECT_EQ(cut(s, 2), 1);
  EXPECT_EQ(s.rayst.hitp[2], -0.5f);
  for (std::int16_t n = 3; n <= 8; ++n) {
    set3(s.rayst.hitp, 7, 7, 7);
    EXPECT_EQ(cut(s, n), 0) << "face " << n;
    EXPECT_EQ(s.rayst.hitp[0], 7.0f) << "a parallel face leaves hitp alone, face " << n;
  }
}

TEST(FaceTest, EdgeCountsForBothFaces) {
  IcerayState s = unturned(2.0f);
  set3(s.rayst.R1, kS, -0.5f, 0.0f);  // on the edge between faces 3 and 4
  set3(s.rayst.av3, -1, 0, 0);
  EXPECT_EQ(cut(s, 3), 1);
  EXPECT_EQ(cut(s, 4), 1);
  EXPECT_EQ(s.rayst.hitp[0], kS);
  EXPECT_EQ(s.rayst.hitp[1], -0.5f);
  EXPECT_EQ(cut(s, 5), 0);
  EXPECT_EQ(cut(s, 7), 1);  // and the line leaves through the opposite face
}

// Face 3 of a crystal tapered to ff = 0.5 at its +z end: at u = 1 it is half an edge wide.
TEST(FaceTest, TaperedSideFaceNarrowsToItsTop) {
  IcerayState s = unturned(1.0f, 0.5f);  // h = 2
  set3(s.rayst.av3, 0, 1, 0);
  struct Case {
    float v;
    std::int16_t ja;
  };
  for (const Case c : {Case{0.5f, 1}, Case{0.6f, 0}, Case{0.25f, 1}}) {
    // A + 1*E1 + v*E2 with A = corner 7, E1 = corner 1 - A, E2 = corner 8 - A.
    set3(s.rayst.R1, c.v * kS, -0.5f + c.v * 0.5f, 1.0f);
    EXPECT_EQ(cut(s, 3), c.ja) << "v = " << c.v;
  }
}

// Face 1 in its own coordinates: corners (0,0) (1,0) (2,1) (2,2) (1,2) (0,1).
TEST(FaceTest, EndFaceHexagonInFaceCoordinates) {
  IcerayState s = unturned(2.0f);
  set3(s.rayst.av3, 0, 0, -1);
  struct Case {
    float u, v;
    std::int16_t ja;
  };
  const Case cases[] = {{2.0f, 1.0f, 1}, {1.5f, 0.5f, 1}, {2.0f, 0.9f, 0}, {0.0f, 0.0f, 1},
                        {1.0f, 1.0f, 1}, {0.5f, 1.6f, 0}, {-0.01f, 0.5f, 0}};
  const float* a = s.geom.eck[1];   // corner 2
  const float* b = s.geom.eck[0];   // corner 1
  const float* c3 = s.geom.eck[2];  // corner 3
  for (const Case& c : cases) {
    for (int j = 0; j < 2; ++j) s.rayst.R1[j] = a[j] + c.u * (b[j] - a[j]) + c.v * (c3[j] - a[j]);
    s.rayst.R1[2] = 0.0f;
    EXPECT_EQ(cut(s, 1), c.ja) << "(u, v) = (" << c.u << ", " << c.v << ")";
  }
}

}  // namespace
