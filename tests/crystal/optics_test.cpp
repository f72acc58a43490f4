// Snell's law, the Fresnel choice and the turn of direction and polarisation at one face.
#include "iceray/crystal/optics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "crystal/crystal_fixture.h"

namespace {

using crystaltest::dot;
using crystaltest::makeState;
using crystaltest::norm;
using crystaltest::set3;
using iceray::IcerayState;

constexpr double kDeg = std::numbers::pi / 180.0;

// A state whose face 1 has the outward normal +z; the ray meets it at incidence `deg` (degrees) in
// the x-z plane, from outside (igen = 1) or from inside (igen = 2).
IcerayState atFace(double deg, std::int32_t igen) {
  IcerayState s = makeState();
  set3(s.geom.fnorm[0], 0, 0, 1);
  s.tracest.neb = 1;
  s.tracest.igen = igen;
  const float sx = static_cast<float>(std::sin(deg * kDeg));
  const float cz = static_cast<float>(std::cos(deg * kDeg));
  if (igen == 1) {
    set3(s.rayst.av3, sx, 0, -cz);
  } else {
    set3(s.rayst.av3, sx, 0, cz);
  }
  return s;
}

void setEvecPerpendicular(IcerayState& s) { set3(s.polar.evec, 0, 1, 0); }
void setEvecInPlane(IcerayState& s) {
  const float* a = s.rayst.av3;  // (a0, 0, a2) turned by 90 degrees in the x-z plane
  set3(s.polar.evec, -a[2], 0, a[0]);
}

// The textbook reflectances for the perpendicular and the parallel component.
double rsSquared(double a, double b) { return std::pow(std::sin(a - b) / std::sin(a + b), 2); }
double rpSquared(double a, double b) { return std::pow(std::tan(a - b) / std::tan(a + b), 2); }

TEST(Optics, EntryAtSixtyDegrees) {
  IcerayState s = atFace(60.0, 1);
  iceray::Winkel(s);
  EXPECT_EQ(s.tracest.itot, 0);
  EXPECT_NEAR(s.rayst.alpha / kDeg, 60.0, 1e-4);
  EXPECT_NEAR(s.rayst.beta / kDeg, 40.61, 0.01);
  const double a = s.rayst.alpha, b = s.rayst.beta;

  struct Case {
    void (*setEvec)(IcerayState&);
    double prefl, tol;
  };
  for (const Case c : {Case{setEvecPerpendicular, 0.1141, 5e-4}, Case{setEvecInPlane, 0.0043, 5e-5}}) {
    IcerayState t = s;
    c.setEvec(t);
    platform::Random rng;
    const std::int32_t before = rng.calls();
    iceray::Fresnel(t, rng);
    EXPECT_EQ(rng.calls(), before + 1);
    EXPECT_NEAR(t.walk.prefl, c.prefl, c.tol);
    const double exact = c.setEvec == setEvecPerpendicular ? rsSquared(a, b) : rpSquared(a, b);
    EXPECT_NEAR(t.walk.prefl, exact, 1e-6);
  }
}

TEST(Optics, RefractionFollowsSnellAndTurnsByAlphaMinusBeta) {
  IcerayState s = atFace(60.0, 1);
  setEvecInPlane(s);
  platform::Random rng;
  iceray::Winkel(s);
  const float alpha = s.rayst.alpha, beta = s.rayst.beta;
  crystaltest::positionOn(rng, [&](float x) { return x >= 0.01f; });  // well above prefl: refract
  iceray::Fresnel(s, rng);
  ASSERT_EQ(s.tracest.irefl, 0);
  EXPECT_NEAR(s.rayst.av3[0], std::sin(beta), 1e-6);  // on through the face, bent towards the normal
  EXPECT_NEAR(s.rayst.av3[1], 0.0, 1e-7);
  EXPECT_NEAR(s.rayst.av3[2], -std::cos(beta), 1e-6);
  EXPECT_NEAR(norm(s.rayst.av3), 1.0, 1e-6);
  // The in-plane polarisation turns with the ray by alpha - beta.
  EXPECT_NEAR(dot(s.polar.evec, s.rayst.av3), 0.0, 1e-6);
  EXPECT_NEAR(s.polar.evec[0], std::cos(beta), 1e-6);
  EXPECT_NEAR(s.polar.evec[2], std::sin(beta), 1e-6);
  EXPECT_NEAR(std::acos(std::cos(alpha - beta)), std::abs(alpha - beta), 1e-6);
}

TEST(Optics, TotalInternalReflectionDrawsNoNumber) {
  IcerayState s = atFace(50.0, 2);
  setEvecPerpendicular(s);
  iceray::Winkel(s);
  EXPECT_EQ(s.tracest.itot, 1);
  platform::Random rng;
  iceray::Fresnel(s, rng);
  EXPECT_EQ(rng.calls(), 0);
  EXPECT_EQ(s.tracest.irefl, 1);
  EXPECT_NEAR(s.rayst.av3[0], std::sin(50.0 * kDeg), 1e-6);  // mirrored in the face plane
  EXPECT_NEAR(s.rayst.av3[2], -std::cos(50.0 * kDeg), 1e-6);

  IcerayState t = atFace(45.0, 2);  // below the critical angle of about 48.72 degrees
  setEvecPerpendicular(t);
  iceray::Winkel(t);
  EXPECT_EQ(t.tracest.itot, 0);
  EXPECT_NEAR(std::sin(t.rayst.beta), std::sin(45.0 * kDeg) * 1.331 / 1.00029194, 1e-6);
  platform::Random rng2;
  iceray::Fresnel(t, rng2);
  EXPECT_EQ(rng2.calls(), 1);
}

TEST(Optics, CriticalAngle) {
  for (double deg : {48.6, 48.8}) {
    IcerayState s = atFace(deg, 2);
    iceray::Winkel(s);
    EXPECT_EQ(s.tracest.itot, deg > 48.72 ? 1 : 0) << deg;
  }
}

// A reflection, inside or outside, gives the mirror image of av3 in the face plane; the component
// of evec perpendicular to the plane of incidence is kept and evec stays perpendicular to av3.
TEST(Optics, ReflectionIsTheMirrorImage) {
  for (std::int32_t igen : {1, 2}) {
    for (double deg : {30.0, 10.0, 75.0}) {
      if (igen == 2 && deg > 48.0) continue;
      IcerayState s = atFace(deg, igen);
      set3(s.polar.evec, 0, 0.6f, 0);  // mixed polarisation, made perpendicular to av3 below
      const float* a = s.rayst.av3;
      const float inplane[3] = {-a[2], 0, a[0]};
      for (int j = 0; j < 3; ++j) s.polar.evec[j] += 0.8f * inplane[j];
      const float before[3] = {a[0], a[1], a[2]};
      const float e1 = s.polar.evec[1];
      iceray::Winkel(s);
      platform::Random rng;
      crystaltest::positionOn(rng, [&](float x) { return x < 0.002f; });  // below any prefl here
      iceray::Fresnel(s, rng);
      ASSERT_EQ(s.tracest.irefl, 1) << deg;
      EXPECT_NEAR(s.rayst.av3[0], before[0], 1e-6);
      EXPECT_NEAR(s.rayst.av3[1], before[1], 1e-6);
      EXPECT_NEAR(s.rayst.av3[2], -before[2], 1e-6);
      EXPECT_NEAR(s.polar.evec[1], e1, 1e-6);
      EXPECT_NEAR(norm(s.polar.evec), 1.0, 1e-6);
      EXPECT_NEAR(dot(s.polar.evec, s.rayst.av3), 0.0, 1e-6);
    }
  }
}

// Exactly normal incidence has no plane of incidence: the reflectance is ((n1-n2)/(n1+n2))^2 and
// nothing divides by zero.
TEST(Optics, NormalIncidence) {
  crystaltest::ArithmeticTraps traps;
  const double n1 = 1.00029194, n2 = 1.331;
  const double limit = std::pow((n1 - n2) / (n1 + n2), 2);
  for (std::int32_t igen : {1, 2}) {
    for (bool reflect : {false, true}) {
      IcerayState s = atFace(0.0, igen);
      set3(s.polar.evec, 0.6f, 0.8f, 0);
      iceray::Winkel(s);
      EXPECT_EQ(s.rayst.alpha, 0.0f);
      EXPECT_EQ(s.rayst.beta, 0.0f);
      platform::Random rng;
      crystaltest::positionOn(rng, [&](float x) { return reflect ? x < 0.015f : x > 0.05f; });
      iceray::Fresnel(s, rng);
      EXPECT_NEAR(s.walk.prefl, limit, 1e-6);
      EXPECT_NEAR(norm(s.frame.sv3), 1.0, 1e-6);
      EXPECT_NEAR(dot(s.frame.sv3, s.rayst.vn3), 0.0, 1e-7);
      ASSERT_EQ(s.tracest.irefl, reflect ? 1 : 0);
      const float z = igen == 1 ? -1.0f : 1.0f;
      EXPECT_NEAR(s.rayst.av3[2], reflect ? -z : z, 1e-6);
      EXPECT_NEAR(norm(s.polar.evec), 1.0, 1e-6);
      EXPECT_NEAR(dot(s.polar.evec, s.rayst.av3), 0.0, 1e-6);
    }
  }
}

// A normal a rounding short of unit length: c = -(1 - 2^-24) gives alpha = 3.45e-4, yet the ray
// runs exactly along the normal (av3 x vn3 = 0); the event is taken at normal incidence.
TEST(Optics, RayAlongASlightlyShortNormal) {
  crystaltest::ArithmeticTraps traps;
  IcerayState s = atFace(0.0, 1);
  set3(s.geom.fnorm[0], 0, 0, 0.99999994f);
  set3(s.polar.evec, 0, 1, 0);
  iceray::Winkel(s);
  EXPECT_GT(s.rayst.alpha, 3e-4f);
  platform::Random rng;
  crystaltest::positionOn(rng, [](float x) { return x > 0.05f; });
  iceray::Fresnel(s, rng);
  const double limit = std::pow((1.00029194 - 1.331) / (1.00029194 + 1.331), 2);
  EXPECT_NEAR(s.walk.prefl, limit, 1e-6);
  ASSERT_EQ(s.tracest.irefl, 0);
  EXPECT_EQ(s.rayst.av3[0], 0.0f);
  EXPECT_EQ(s.rayst.av3[1], 0.0f);
  EXPECT_NEAR(dot(s.polar.evec, s.rayst.av3), 0.0, 1e-7);
  EXPECT_NEAR(s.polar.evec[1], 1.0, 1e-6);
}

// Close to normal incidence the reflectance tends to the same limit for both polarisations.
TEST(Optics, NearNormalIncidenceMeetsTheLimit) {
  const double n1 = 1.00029194, n2 = 1.331;
  const double limit = std::pow((n1 - n2) / (n1 + n2), 2);
  for (void (*setEvec)(IcerayState&) : {setEvecPerpendicular, setEvecInPlane}) {
    IcerayState s = atFace(0.2, 1);
    setEvec(s);
    iceray::Winkel(s);
    platform::Random rng;
    iceray::Fresnel(s, rng);
    EXPECT_NEAR(s.walk.prefl, limit, 1e-5);
  }
}

}  // namespace
