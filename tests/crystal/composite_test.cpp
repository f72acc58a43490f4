// Composite crystals: the part draw, the joints, and the move between neighbouring parts.
#include "iceray/crystal/composite.h"
#include "iceray/crystal/crystalclass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "crystal/crystal_fixture.h"

namespace {

using crystaltest::makeState;
using iceray::IcerayState;

// A class-9 composite with end parts of dzuh 2 and 1.6 and a middle prism of dzuh 0.8.
using crystaltest::compositePart;

TEST(Composite, PartDrawByWeight) {
  IcerayState s = makeState(8);
  s.shapes.wvar[0] = 1.0f;
  s.shapes.wvar[1] = 2.0f;
  s.shapes.wvar[2] = 1.0f;
  s.shapes.fvar[0] = 0.1f;
  s.shapes.fvar[1] = 1.0f;
  s.shapes.fvar[2] = 0.3f;
  platform::Random rng;
  int count[4] = {0, 0, 0, 0};
  const int n = 100000;
  for (int i = 0; i < n; ++i) {
    float dzuh = -1;
    iceray::GetKristallpara(s, rng, dzuh);
    const std::int16_t tri = s.crystst.Tri;
    ASSERT_TRUE(tri >= 1 && tri <= 3);
    ASSERT_EQ(dzuh, s.shapes.wvar[tri - 1]);
    ASSERT_EQ(s.shapes.ff[7], s.shapes.fvar[tri - 1]);
    ++count[tri];
  }
  EXPECT_EQ(rng.calls(), n);
  // Binomial standard error at most 0.0016; tolerance 6 sigma.
  EXPECT_NEAR(double(count[1]) / n, 0.25, 0.01);
  EXPECT_NEAR(double(count[2]) / n, 0.50, 0.01);
  EXPECT_NEAR(double(count[3]) / n, 0.25, 0.01);
}

TEST(Composite, TieAtTheUpperBoundOfPartTwo) {
  IcerayState s = makeState(8);
  s.shapes.wvar[0] = 1.0f;
  s.shapes.wvar[1] = 2.0f;
  s.shapes.wvar[2] = 1.0f;
  platform::Random rng;
  crystaltest::positionOn(rng, [](float x) { return x == 0.75f; });  // t = 4 * 0.75 = wvar1 + wvar2
  float dzuh;
  iceray::GetKristallpara(s, rng, dzuh);
  EXPECT_EQ(s.crystst.Tri, 2);
  crystaltest::positionOn(rng, [](float x) { return x == 0.25f; });  // t = wvar1: not part 1
  iceray::GetKristallpara(s, rng, dzuh);
  EXPECT_EQ(s.crystst.Tri, 2);
}

TEST(Composite, SimpleClassesKeepTheirShape) {
  for (std::int32_t k = 1; k <= 7; ++k) {
    IcerayState s = makeState(k);
    s.shapes.hclass[k - 1] = 0.25f * k;
    s.crystst.Tri = 2;
    platform::Random rng;
    float dzuh;
    iceray::GetKristallpara(s, rng, dzuh);
    EXPECT_EQ(s.crystst.Tri, 0);
    EXPECT_EQ(dzuh, 0.25f * k);
    EXPECT_EQ(rng.calls(), 0);
  }
}

TEST(Composite, JointTable) {
  // Rows Tri 0..3, columns face 1..8.
  const int expected[4][8] = {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 0, 0},
                              {0, 1, 0, 0, 0, 0, 0, 0}};
  for (std::int16_t tri = 0; tri <= 3; ++tri) {
    for (std::int16_t f = 1; f <= 8; ++f) {
      EXPECT_EQ(iceray::IsJoint(f, tri), expected[tri][f - 1]) << "Tri " << tri << " face " << f;
    }
  }
}

// The centre of a face in the lab frame (relative to the part's centre).
void faceCentre(const IcerayState& s, int face, float out[3]) {
  const int first = face == 1 ? 0 : 6;
  for (int j = 0; j < 3; ++j) {
    float c = 0;
    for (int i = 0; i < 6; ++i) c += s.geom.eck[first + i][j];
    out[j] = c / 6.0f;
  }
}

// Moving through a joint: the point on the joint stays the same point of space, re-expressed
// relative to the new part's centre, and the joint hexagons of both parts coincide.
TEST(Composite, MoveThroughEachJoint) {
  struct Case {
    std::int16_t tri, face, newTri, newNeb;
  };
  const Case cases[] = {{1, 2, 2, 1}, {2, 1, 1, 2}, {2, 2, 3, 2}, {3, 2, 2, 2}};
  const float dw1 = 0.7f, dw2 = 1.9f, dw3 = 2.6f;
  for (const Case& c : cases) {
    IcerayState s = compositePart(c.tri);
    iceray::Eckneu(s, dw1, dw2, dw3);
    iceray::SetEbenen(s);
    // A point on the joint face, off its centre.
    float p[3];
    faceCentre(s, c.face, p);
    const int corner = c.face == 1 ? 2 : 8;
    for (int j = 0; j < 3; ++j) p[j] += 0.3f * (s.geom.eck[corner][j] - p[j]);
    for (int j = 0; j < 3; ++j) s.rayst.hitp[j] = p[j];
    // Where the new part's centre lies in the old part's coordinates: from the old centre
    // half the two lengths along the axis, towards the joint.
    float axis[3];
    float c1[3];
    faceCentre(s, 1, c1);
    const double len = crystaltest::norm(c1);
    for (int j = 0; j < 3; ++j) axis[j] = static_cast<float>(c1[j] / len);
    const float h0 = s.consts.h;
    float joint[6][3];
    std::memcpy(joint, c.face == 1 ? &s.geom.eck[0] : &s.geom.eck[6], sizeof joint);

    std::int16_t i32 = c.face;
    float dzuh = -1;
    iceray::NextTri(s, i32, dzuh, dw1, dw2, dw3);
    EXPECT_EQ(i32, 0);
    EXPECT_EQ(s.crystst.Tri, c.newTri);
    EXPECT_EQ(s.tracest.neb, c.newNeb);
    EXPECT_EQ(dzuh, s.shapes.wvar[c.newTri - 1]);
    EXPECT_EQ(s.shapes.ff[8], s.shapes.fvar[c.newTri - 1]);
    EXPECT_FLOAT_EQ(s.consts.h, 2.0f / dzuh);
    const double sign = c.face == 1 ? 1.0 : -1.0;  // the joint side, seen from the old centre
    const double shift = (s.consts.h + h0) / 2.0;
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(s.rayst.hitp[j], p[j] - sign * shift * axis[j], 1e-5) << "case Tri " << c.tri << " face " << c.face;
      EXPECT_EQ(s.rayst.R1[j], s.rayst.hitp[j]);
    }
    // The new part's joint hexagon is the old one, shifted: every old corner has a new twin.
    const int first = c.newNeb == 1 ? 0 : 6;
    for (int i = 0; i < 6; ++i) {
      double best = 1e9;
      for (int k = 0; k < 6; ++k) {
        double d2 = 0;
        for (int j = 0; j < 3; ++j) {
          const double moved = joint[i][j] - sign * shift * axis[j];
          d2 += (moved - s.geom.eck[first + k][j]) * (moved - s.geom.eck[first + k][j]);
        }
        best = std::min(best, d2);
      }
      EXPECT_LT(best, 1e-9) << "Tri " << c.tri << " face " << c.face << " corner " << i;
    }
    // The new part's joint faces back towards the old part.
    EXPECT_NEAR(crystaltest::dot(s.geom.fnorm[c.newNeb - 1], axis), -sign, 1e-6);
  }
}

TEST(Composite, OuterEndFaceIsNoJoint) {
  for (std::int16_t tri : {1, 3}) {
    IcerayState s = compositePart(tri);
    iceray::Eckneu(s, 0.4f, 0.5f, 0.6f);
    iceray::SetEbenen(s);
    crystaltest::set3(s.rayst.hitp, 0.1f, 0.2f, 0.3f);
    s.tracest.neb = 5;
    const IcerayState before = s;
    std::int16_t i32 = 1;
    float dzuh = 42;
    iceray::NextTri(s, i32, dzuh, 0.4f, 0.5f, 0.6f);
    EXPECT_EQ(i32, 1);
    EXPECT_EQ(dzuh, 42);
    EXPECT_EQ(s.crystst.Tri, tri);
    EXPECT_EQ(s.tracest.neb, 5);
    EXPECT_EQ(s.consts.h, before.consts.h);
    EXPECT_EQ(s.shapes.ff[8], before.shapes.ff[8]);
    EXPECT_EQ(std::memcmp(s.rayst.hitp, before.rayst.hitp, sizeof s.rayst.hitp), 0);
    EXPECT_EQ(std::memcmp(s.rayst.R1, before.rayst.R1, sizeof s.rayst.R1), 0);
    EXPECT_EQ(std::memcmp(s.geom.eck, before.geom.eck, sizeof s.geom.eck), 0);
    EXPECT_EQ(std::memcmp(s.geom.fnorm, before.geom.fnorm, sizeof s.geom.fnorm), 0);
  }
}

}  // namespace
