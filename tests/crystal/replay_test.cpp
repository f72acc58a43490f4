// The walk against the face-by-face reference: same outcome, same state bits, same random numbers,
// same reported events, over many encounters of every class.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "crystal/crystal_fixture.h"
#include "crystal/reference_walk.h"
#include "iceray/crystal/composite.h"
#include "iceray/crystal/crystalclass.h"
#include "iceray/crystal/walk.h"

namespace {

using iceray::IcerayState;

class Log final : public iceray::WalkObserver {
 public:
  Log() { recording = true; }
  void entryFace(std::int16_t face) override { events.push_back(100 + face); }
  void faceReached(std::int16_t face) override { events.push_back(200 + face); }
  void firstCut() override { events.push_back(1); }
  void noIntersection() override { events.push_back(2); }
  std::vector<int> events;
};

template <typename T>
bool same(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Compares every value the walk writes (hitp only when the ray is in: a refused attempt leaves the
// reference's last tested face there).
void expectSameState(const IcerayState& a, const IcerayState& b, bool compareHitp, const char* what) {
  EXPECT_TRUE(same(a.rayst.av3, b.rayst.av3)) << what;
  EXPECT_TRUE(same(a.rayst.R1, b.rayst.R1)) << what;
  if (compareHitp) {
    EXPECT_TRUE(same(a.rayst.hitp, b.rayst.hitp)) << what;
  }
  EXPECT_TRUE(same(a.rayst.vn3, b.rayst.vn3)) << what;
  EXPECT_EQ(a.rayst.alpha, b.rayst.alpha) << what;
  EXPECT_EQ(a.rayst.beta, b.rayst.beta) << what;
  EXPECT_TRUE(same(a.polar.evec, b.polar.evec)) << what;
  EXPECT_EQ(a.tracest.neb, b.tracest.neb) << what;
  EXPECT_EQ(a.tracest.igen, b.tracest.igen) << what;
  EXPECT_EQ(a.tracest.itrace, b.tracest.itrace) << what;
  EXPECT_EQ(a.tracest.itot, b.tracest.itot) << what;
  EXPECT_EQ(a.tracest.irefl, b.tracest.irefl) << what;
  EXPECT_EQ(a.crystst.Tri, b.crystst.Tri) << what;
  EXPECT_EQ(a.consts.h, b.consts.h) << what;
  EXPECT_TRUE(same(a.shapes.ff, b.shapes.ff)) << what;
  EXPECT_TRUE(same(a.geom.eck0, b.geom.eck0)) << what;
  EXPECT_TRUE(same(a.geom.eck, b.geom.eck)) << what;
  EXPECT_TRUE(same(a.geom.fnorm, b.geom.fnorm)) << what;
  EXPECT_TRUE(same(a.frame.sv3, b.frame.sv3) && same(a.frame.tv3, b.frame.tv3) && same(a.frame.lv3, b.frame.lv3))
      << what;
  EXPECT_EQ(a.walk.dzuh, b.walk.dzuh) << what;
  EXPECT_TRUE(same(a.walk.DrehMa, b.walk.DrehMa)) << what;
  EXPECT_TRUE(a.walk.dw1 == b.walk.dw1 && a.walk.dw2 == b.walk.dw2 && a.walk.dw3 == b.walk.dw3) << what;
  EXPECT_TRUE(same(a.walk.uvec, b.walk.uvec) && same(a.walk.vvec, b.walk.vvec)) << what;
  EXPECT_TRUE(a.walk.psi == b.walk.psi && a.walk.rho == b.walk.rho && a.walk.prefl == b.walk.prefl) << what;
}

void setUpCrystal(IcerayState& s, platform::Random& rng, std::int32_t ktyp, int i) {
  s.crystst.ktyp = ktyp;
  // Nearly upright class-9 crystals cannot be entered by near-vertical rays through their end
  // parts; a wider spread keeps such encounters (a million attempts each) rare here.
  s.orient.ang1r = 0.02f + 0.1f * (i % 5) + (ktyp == 9 ? 0.5f : 0.0f);
  s.orient.ang2r = 0.3f;
  s.shapes.hclass[ktyp - 1] = 0.2f + 0.3f * (i % 7);
  if (ktyp >= 8) {
    iceray::setPartTables(s, 1.5f + 0.5f * (i % 3), s.shapes.hclass[ktyp - 1], 2.2f);
  } else {
    s.shapes.ff[ktyp - 1] = 1.0f;
  }
  float eck0Length = 0.0f;
  iceray::shapeCrystal(s, rng, eck0Length);
}

// Rays of several crystals each, so that later crystals see directions from every side.
TEST(Replay, WalkMatchesTheFaceByFaceReference) {
  for (std::int32_t ktyp = 1; ktyp <= 11; ++ktyp) {
    platform::Random rngA, rngB;
    IcerayState a = crystaltest::makeState(ktyp);
    for (int ray = 0; ray < 600; ++ray) {
      crystaltest::set3(a.rayst.av3, 0.0f, 0.8660254f, -0.5f);
      crystaltest::set3(a.polar.evec, 1.0f, 0.0f, 0.0f);
      a.tracest.itrace = 0;
      IcerayState b = a;
      for (int crystal = 0; crystal < 4; ++crystal) {
        setUpCrystal(a, rngA, ktyp, ray);
        setUpCrystal(b, rngB, ktyp, ray);
        Log la, lb;
        const std::int32_t itrace0 = a.tracest.itrace;
        const auto oa = iceray::TraceCrystal(a, rngA, la);
        const auto ob = crystaltest::referenceWalk(b, rngB, lb);
        ASSERT_EQ(oa, ob) << "class " << ktyp << " ray " << ray;
        ASSERT_EQ(la.events, lb.events) << "class " << ktyp << " ray " << ray;
        ASSERT_EQ(rngA.calls(), rngB.calls());
        expectSameState(a, b, a.tracest.itrace > itrace0, "after the walk");
        if (::testing::Test::HasFailure()) return;
        if (oa == iceray::WalkOutcome::Abandoned) break;
      }
    }
  }
}

// Crossed and pointed solids (tapers -1 and 0): single cuts, restarts after no next face, faces
// that never get cut.
TEST(Replay, OddShapesMatchTheReference) {
  for (float ff : {-1.0f, 0.0f, 0.4f}) {
    platform::Random rngA, rngB;
    for (int ray = 0; ray < 3000; ++ray) {
      IcerayState a = crystaltest::makeState(1 + ray % 7, 0.4f + 0.1f * (ray % 9));
      a.shapes.ff[a.crystst.ktyp - 1] = ff;
      a.orient.ang1r = 0.2f;
      a.orient.ang2r = 0.2f;
      iceray::SetEcken(a);
      crystaltest::set3(a.rayst.av3, 0.0f, 0.9396926f, -0.34202015f);
      crystaltest::set3(a.polar.evec, 1.0f, 0.0f, 0.0f);
      IcerayState b = a;
      Log la, lb;
      const auto oa = iceray::TraceCrystal(a, rngA, la);
      const auto ob = crystaltest::referenceWalk(b, rngB, lb);
      ASSERT_EQ(oa, ob) << "ff " << ff << " ray " << ray;
      ASSERT_EQ(la.events, lb.events) << "ff " << ff << " ray " << ray;
      ASSERT_EQ(rngA.calls(), rngB.calls());
      expectSameState(a, b, a.tracest.itrace > 0, "after the walk");
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
