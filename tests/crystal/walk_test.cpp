// The walk of a ray through one crystal: entry, events, the next-face search, the limits, and what
// the walk reports to its observer.
#include "iceray/crystal/walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "crystal/crystal_fixture.h"
#include "iceray/crystal/composite.h"
#include "iceray/crystal/crystalclass.h"
#include "iceray/crystal/facetest.h"

namespace {

using crystaltest::dot;
using crystaltest::makeState;
using crystaltest::norm;
using crystaltest::set3;
using iceray::IcerayState;
using iceray::WalkOutcome;

constexpr double kDeg = std::numbers::pi / 180.0;

struct Event {
  bool entry;
  std::int16_t face;
};

// Records what the walk reports; optionally checks the ray's invariants at every face event.
class Recorder final : public iceray::WalkObserver {
 public:
  explicit Recorder(const IcerayState* s = nullptr, bool rec = true) : state_(s) { recording = rec; }
  void entryFace(std::int16_t face) override {
    events.push_back({true, face});
    check();
    if (keepEntryState && state_ != nullptr) entryState = *state_;
  }
  void faceReached(std::int16_t face) override {
    events.push_back({false, face});
    check();
  }
  void firstCut() override { ++firstCuts; }
  void noIntersection() override { ++noIntersections; }

  std::vector<Event> events;
  int firstCuts = 0, noIntersections = 0;
  double worstNorm = 0, worstDot = 0;
  bool keepEntryState = false;
  IcerayState entryState;

 private:
  void check() {
    if (state_ == nullptr) return;
    worstNorm = std::max(worstNorm, std::abs(norm(state_->polar.evec) - 1.0));
    worstDot = std::max(worstDot, std::abs(dot(state_->polar.evec, state_->rayst.av3)));
  }
  const IcerayState* state_;
};

// A unit vector perpendicular to the ray at azimuth psi, as the ray loop draws it.
void polarise(IcerayState& s, float psi) {
  const float* a = s.rayst.av3;
  float u[3] = {a[1], -a[0], 0};
  if (u[0] == 0 && u[1] == 0) u[0] = 1;
  iceray::Norm3(u);
  float v[3] = {a[1] * u[2] - a[2] * u[1], a[2] * u[0] - a[0] * u[2], a[0] * u[1] - a[1] * u[0]};
  iceray::Norm3(v);
  for (int j = 0; j < 3; ++j) s.polar.evec[j] = std::cos(psi) * u[j] + std::sin(psi) * v[j];
}

void sunRay(IcerayState& s, double elevationDeg) {
  set3(s.rayst.av3, 0, static_cast<float>(std::cos(elevationDeg * kDeg)),
       static_cast<float>(-std::sin(elevationDeg * kDeg)));
}

// A vertical column (class 6, no tilt) hit by a vertical ray along its axis (rdisk = 0): in
// through the centre of face 1 at normal incidence, then up and down between the end faces.
TEST(Walk, ThroughTheCentreOfAnEndFace) {
  crystaltest::ArithmeticTraps traps;
  platform::Random rng;
  int reflectedOff = 0, through = 0;
  for (int i = 0; i < 3000; ++i) {
    IcerayState s = makeState(6, 0.5f);
    s.orient.ang1r = 0.0f;
    s.walk.rdisk = 0.0f;
    set3(s.rayst.av3, 0, 0, -1);
    set3(s.polar.evec, 1, 0, 0);
    Recorder rec(&s);
    ASSERT_EQ(iceray::TraceCrystal(s, rng, rec), WalkOutcome::Left);
    ASSERT_FALSE(rec.events.empty());
    ASSERT_TRUE(rec.events[0].entry);
    EXPECT_EQ(static_cast<int>(rec.events.size()), s.tracest.itrace);
    EXPECT_EQ(s.tracest.igen, s.tracest.itrace);
    for (size_t k = 0; k < rec.events.size(); ++k) {
      ASSERT_EQ(rec.events[k].face, k % 2 == 0 ? 1 : 2) << "event " << k;
      ASSERT_EQ(rec.events[k].entry, k == 0);
    }
    EXPECT_NEAR(std::abs(s.rayst.av3[2]), 1.0, 1e-6);
    EXPECT_EQ(s.rayst.av3[2] > 0, s.tracest.neb == 1);  // out at the top goes up
    EXPECT_LT(rec.worstNorm, 1e-6);
    EXPECT_LT(rec.worstDot, 1e-6);
    EXPECT_EQ(rec.firstCuts + rec.noIntersections, 0);
    if (s.tracest.igen == 1) ++reflectedOff;
    if (s.tracest.igen == 2) ++through;
  }
  // Normal-incidence reflectance 0.0201 at each end face (binomial sigma 0.0026 at the entry).
  EXPECT_NEAR(reflectedOff / 3000.0, 0.0201, 0.012);
  EXPECT_NEAR(through / 3000.0, 0.98 * 0.98, 0.02);
}

// The entry face is the cut that comes first along the ray's own direction, whichever way it goes.
TEST(Walk, EntersAtTheFirstCutAlongTheRay) {
  platform::Random rng;
  for (double elev : {30.0, -40.0}) {
    for (float ysign : {1.0f, -1.0f}) {
      for (int i = 0; i < 300; ++i) {
        IcerayState s = makeState(1, 0.7f);
        sunRay(s, elev);
        s.rayst.av3[1] *= ysign;
        polarise(s, 0.3f);
        Recorder rec(&s);
        rec.keepEntryState = true;
        iceray::TraceCrystal(s, rng, rec);
        IcerayState& e = rec.entryState;
        const double tEntry = dot(e.rayst.R1, e.rayst.av3);
        int cuts = 0;
        for (std::int16_t n = 1; n <= 8; ++n) {
          std::int16_t ja;
          iceray::Schnit(e, n, ja);
          if (ja != 1) continue;
          ++cuts;
          ASSERT_LE(tEntry, dot(e.rayst.hitp, e.rayst.av3) + 1e-5);
        }
        ASSERT_GE(cuts, 2);
      }
    }
  }
}

// The ray's face cuts run on over all its crystals; the walk gives up on a ray whose cuts have
// reached 199 when it would search a further face.
TEST(Walk, AbandonedAtTheTraceLimit) {
  platform::Random rng;
  int abandoned = 0, left = 0;
  for (int i = 0; i < 400; ++i) {
    IcerayState s = makeState(1, 0.5f);
    sunRay(s, 20.0);
    polarise(s, 1.0f);
    s.tracest.itrace = 198;
    Recorder rec(nullptr, false);
    const WalkOutcome out = iceray::TraceCrystal(s, rng, rec);
    EXPECT_EQ(s.tracest.itrace, 199);
    if (out == WalkOutcome::Abandoned) {
      EXPECT_EQ(s.tracest.igen, 2);  // refracted in, no further face searched
      ++abandoned;
    } else {
      EXPECT_EQ(s.tracest.igen, 1);  // reflected off the entry face
      ++left;
    }
  }
  EXPECT_GT(abandoned, 300);
  EXPECT_GT(left, 0);
}

// A few rays go round and round a column by total internal reflection at every face; each such
// ray is abandoned with exactly 199 face cuts, the others leave with fewer.
TEST(Walk, TrappedRaysAreAbandoned) {
  platform::Random rng;
  int abandoned = 0;
  for (int i = 0; i < 200000; ++i) {
    IcerayState s = makeState(1, 0.5f);
    sunRay(s, 20.0);
    set3(s.polar.evec, 1, 0, 0);
    Recorder rec(nullptr, false);
    if (iceray::TraceCrystal(s, rng, rec) == WalkOutcome::Abandoned) {
      ++abandoned;
      EXPECT_EQ(s.tracest.itrace, iceray::kTraceLimit);
      EXPECT_EQ(s.tracest.igen, iceray::kTraceLimit + 1);
    } else {
      ASSERT_LT(s.tracest.itrace, iceray::kTraceLimit);
    }
  }
  EXPECT_GT(abandoned, 0);  // 3 with this seed
}

IcerayState composite9(std::int16_t tri, double sunDeg) {
  IcerayState s = makeState(9);
  const float w[3] = {2.0f, 1.0f, 2.0f};  // end parts of dzuh 2, a middle prism of dzuh 1
  iceray::setPartTables(s, w[0], w[1], w[2]);
  s.orient.ang1r = 1.0f / s.consts.raddeg;
  s.crystst.Tri = tri;
  s.walk.dzuh = w[tri - 1];
  s.shapes.ff[8] = s.shapes.fvar[tri - 1];
  iceray::sizeCrystal(s);
  iceray::SetEcken(s);
  sunRay(s, sunDeg);
  polarise(s, 0.0f);
  return s;
}

// The lower end part of a nearly vertical composite crystal faces a ray from a high sun only with
// its joint: every entry is refused. The walk gives up after a million refused attempts.
TEST(Walk, EntryRetriesAreBounded) {
  IcerayState s = composite9(3, 70.0);
  platform::Random rng;
  Recorder rec(&s, true);
  EXPECT_EQ(iceray::TraceCrystal(s, rng, rec), WalkOutcome::Abandoned);
  EXPECT_EQ(s.tracest.itrace, 0);
  EXPECT_TRUE(rec.events.empty());
  // Each attempt draws the entry point (2) and a class-9 orientation (5), nothing else.
  EXPECT_EQ(rng.calls(), 7 * iceray::kMaxRefusedEntries);

  // The upper end part of the same crystal is entered through its outer face or its sides.
  IcerayState t = composite9(1, 70.0);
  Recorder rec1(&t, true);
  EXPECT_EQ(iceray::TraceCrystal(t, rng, rec1), WalkOutcome::Left);
  ASSERT_FALSE(rec1.events.empty());
  EXPECT_NE(rec1.events[0].face, 2);
}

// Composite crystals: no entry through a joint, joint crossings recorded as face cuts, the part
// followed through the crystal; and recording changes nothing in the walk.
TEST(Walk, RecordingChangesNothing) {
  for (std::int32_t ktyp : {1, 4, 8}) {
    platform::Random rngA, rngB;
    int crossings = 0;
    for (int i = 0; i < 1500; ++i) {
      IcerayState a = ktyp == 8 ? composite9(static_cast<std::int16_t>(1 + i % 3), 25.0) : makeState(ktyp, 0.6f);
      a.crystst.ktyp = ktyp;
      a.orient.ang1r = 0.02f;
      a.orient.ang2r = 0.1f;
      sunRay(a, 25.0);
      polarise(a, 2.0f);
      IcerayState b = a;
      Recorder quiet(&a, false), loud(&b, true);
      const WalkOutcome oa = iceray::TraceCrystal(a, rngA, quiet);
      const WalkOutcome ob = iceray::TraceCrystal(b, rngB, loud);
      ASSERT_EQ(oa, ob);
      ASSERT_EQ(std::memcmp(a.rayst.av3, b.rayst.av3, sizeof a.rayst.av3), 0);
      ASSERT_EQ(std::memcmp(a.polar.evec, b.polar.evec, sizeof a.polar.evec), 0);
      ASSERT_EQ(a.tracest.itrace, b.tracest.itrace);
      ASSERT_EQ(a.tracest.igen, b.tracest.igen);
      ASSERT_EQ(a.tracest.neb, b.tracest.neb);
      ASSERT_EQ(quiet.firstCuts, loud.firstCuts);
      ASSERT_EQ(quiet.noIntersections, loud.noIntersections);
      EXPECT_TRUE(quiet.events.empty());
      ASSERT_EQ(static_cast<int>(loud.events.size()), b.tracest.itrace);
      ASSERT_TRUE(loud.events[0].entry);
      int entries = 0;
      for (const Event& e : loud.events) entries += e.entry ? 1 : 0;
      EXPECT_EQ(entries, 1 + loud.noIntersections);
      if (ktyp == 8) {
        // Replay the part changes from the recorded faces: a joint face reached inside moves on.
        std::int16_t tri = static_cast<std::int16_t>(1 + i % 3);
        for (const Event& e : loud.events) {
          if (e.entry) {
            EXPECT_EQ(iceray::IsJoint(e.face, tri), 0);
            continue;
          }
          if (iceray::IsJoint(e.face, tri) == 1) {
            ++crossings;
            tri = tri == 2 ? (e.face == 1 ? 1 : 3) : 2;
          }
        }
        if (loud.noIntersections == 0) {
          EXPECT_EQ(tri, b.crystst.Tri);
        }
      }
    }
    EXPECT_EQ(rngA.calls(), rngB.calls());
    if (ktyp == 8) {
      EXPECT_GT(crossings, 100);
    }
  }
}

// A taper below 0 (end-part parameters below 1.2316 allow it) crosses the side faces: the solid
// is no longer convex, some lines meet it in one face only and some rays find no next face inside.
// The walk reports both messages whether or not it is recording, restarts and still ends.
TEST(Walk, MessagesOfACrossedSolid) {
  for (bool recording : {false, true}) {
    platform::Random rng;
    int firstCuts = 0, noIntersections = 0;
    for (int i = 0; i < 3000; ++i) {
      IcerayState s = makeState(1, 0.5f);
      s.shapes.ff[0] = -1.0f;
      iceray::SetEcken(s);
      sunRay(s, 20.0);
      polarise(s, 0.0f);
      Recorder rec(&s, recording);
      iceray::TraceCrystal(s, rng, rec);
      firstCuts += rec.firstCuts;
      noIntersections += rec.noIntersections;
      if (recording) {
        int entries = 0;
        for (const Event& e : rec.events) entries += e.entry ? 1 : 0;
        ASSERT_EQ(entries, 1 + rec.noIntersections);  // each restart enters afresh
        ASSERT_EQ(static_cast<int>(rec.events.size()), s.tracest.itrace);
      } else {
        ASSERT_TRUE(rec.events.empty());
      }
    }
    EXPECT_GT(firstCuts, 100);  // 1600 with this seed
    EXPECT_GT(noIntersections, 10);  // 60
  }
}

// The polarisation stays a unit vector perpendicular to the ray through the events of a ray (here
// 50 crystals, about 140 events, for each of 400 rays). Rounding makes |evec| creep up by about
// 3e-8 per event; near normal incidence the resolution of acos (3.45e-4) limits the angle.
TEST(Walk, PolarisationStaysPerpendicular) {
  platform::Random rng;
  double worstNorm = 0, worstDot = 0;
  for (int ray = 0; ray < 400; ++ray) {
    IcerayState s = makeState(1, 0.5f);
    sunRay(s, 15.0);
    polarise(s, 0.01f * ray);
    Recorder rec(&s, true);
    for (int i = 0; i < 50; ++i) {
      if (iceray::TraceCrystal(s, rng, rec) == WalkOutcome::Abandoned) break;
      EXPECT_NEAR(norm(s.rayst.av3), 1.0, 1e-6);
    }
    worstNorm = std::max(worstNorm, rec.worstNorm);
    worstDot = std::max(worstDot, rec.worstDot);
  }
  EXPECT_LT(worstNorm, 2e-5);
  EXPECT_LT(worstDot, 1e-3);
}

// Every class, simple and composite (an end part ending in a point included), vertical rays
// included: no division by zero, invalid operation or overflow anywhere in the walk.
TEST(Walk, NoArithmeticFaultInAnyClass) {
  crystaltest::ArithmeticTraps traps;
  platform::Random rng;
  for (std::int32_t ktyp = 1; ktyp <= 11; ++ktyp) {
    for (double elev : {90.0, 60.0, 22.0, 0.0, -35.0}) {
      // A vertical ray cannot enter the lower end part of an upright class-9 crystal: each such
      // encounter would run to the retry bound (tested above).
      if (ktyp == 9 && elev == 90.0) continue;
      for (int i = 0; i < 1000; ++i) {
        IcerayState s = makeState(ktyp, 0.3f + 0.1f * (i % 20));
        if (ktyp >= 8) {
          s.shapes.hclass[ktyp - 1] = 0.8f;
          iceray::setPartTables(s, i % 3 == 0 ? iceray::kMinEndRatio : 2.5f, 0.8f, 1.7f);
          float eck0Length = 0.0f;
          iceray::shapeCrystal(s, rng, eck0Length);
        }
        s.orient.ang1r = 0.2f * (i % 4);
        s.orient.ang2r = 0.3f;
        sunRay(s, elev);
        polarise(s, 0.1f * i);
        Recorder rec(&s, i % 2 == 0);
        iceray::TraceCrystal(s, rng, rec);
        ASSERT_TRUE(std::isfinite(s.rayst.av3[0]) && std::isfinite(s.polar.evec[0]));
      }
    }
  }
}

// Randomly oriented columns: a ray refracted in and out through two side faces 60 degrees apart is
// deviated by at least the minimum deviation of a 60-degree prism, and most often by about that.
TEST(Walk, MinimumDeviationOfTheSixtyDegreePrism) {
  const double n = 1.331 / 1.00029194;
  const double dmin = (2.0 * std::asin(n * 0.5) - std::numbers::pi / 3) / kDeg;  // 23.41 degrees
  EXPECT_NEAR(dmin, 23.41, 0.01);
  platform::Random rng;
  std::vector<int> hist(40, 0);  // half-degree bins from dmin
  int prismRays = 0;
  double lowest = 180;
  for (int i = 0; i < 200000; ++i) {
    IcerayState s = makeState(1, 0.5f);
    sunRay(s, 20.0);
    polarise(s, static_cast<float>(i % 628) * 0.01f);
    const float in[3] = {s.rayst.av3[0], s.rayst.av3[1], s.rayst.av3[2]};
    Recorder rec(nullptr, true);
    if (iceray::TraceCrystal(s, rng, rec) != WalkOutcome::Left) continue;
    if (s.tracest.igen != 2 || rec.events.size() != 2) continue;
    const int f1 = rec.events[0].face, f2 = rec.events[1].face;
    if (f1 < 3 || f2 < 3) continue;
    const int apart = (f2 - f1 + 6) % 6;
    if (apart != 2 && apart != 4) continue;
    ++prismRays;
    const double dev = std::acos(std::min(1.0, dot(in, s.rayst.av3))) / kDeg;
    lowest = std::min(lowest, dev);
    const int bin = static_cast<int>((dev - dmin) / 0.5);
    if (bin >= 0 && bin < 40) ++hist[bin];
  }
  ASSERT_GT(prismRays, 5000);
  EXPECT_GE(lowest, dmin - 0.01);
  EXPECT_LT(lowest, dmin + 0.1);
  int peak = 0;
  for (int b = 1; b < 40; ++b) {
    if (hist[b] > hist[peak]) peak = b;
  }
  EXPECT_EQ(peak, 0) << "the deviations pile up at the minimum";
}

}  // namespace
