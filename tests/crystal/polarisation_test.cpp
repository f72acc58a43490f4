// The physical polarisation model: Fresnel coefficients against the textbook formulas, the degree of
// polarisation of unpolarised light after one face and after two-face prisms at minimum deviation,
// total internal reflection's phase difference, agreement with the default optics where both apply,
// the Stokes frame, and the bookkeeping of the field through the real walk.
#include "iceray/crystal/polarisation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "crystal/crystal_fixture.h"
#include "crystal/null_observer.h"
#include "iceray/crystal/birefringence.h"
#include "iceray/crystal/composite.h"
#include "iceray/crystal/optics.h"
#include "iceray/crystal/walk.h"

namespace {

using crystaltest::dot;
using crystaltest::makeState;
using crystaltest::norm;
using crystaltest::set3;
using iceray::Complexf;
using iceray::IcerayState;
using iceray::Stokes;

constexpr double kDeg = std::numbers::pi / 180.0;
constexpr double kAir = 1.00029194;

// Textbook power coefficients from the angles (Hecht, Optics, 4.3): Rs = sin^2(a-b)/sin^2(a+b),
// Rp = tan^2(a-b)/tan^2(a+b), with b from Snell's law.
struct Textbook {
  double Rs, Rp;
};
Textbook textbook(double n1, double n2, double a) {
  const double b = std::asin(n1 / n2 * std::sin(a));
  if (a == 0.0) {
    const double r = (n1 - n2) / (n1 + n2);
    return {r * r, r * r};
  }
  const double rs = std::sin(a - b) / std::sin(a + b), rp = std::tan(a - b) / std::tan(a + b);
  return {rs * rs, rp * rp};
}

// Relative phase of p and s on total internal reflection at angle a for n = n2/n1 < 1
// (Born & Wolf, Principles of Optics, 1.5 (60)): tan(delta/2) = cos a sqrt(sin^2 a - n^2) / sin^2 a.
double tirPhase(double n, double a) {
  const double s = std::sin(a);
  return 2.0 * std::atan(std::cos(a) * std::sqrt(s * s - n * n) / (s * s));
}

float abs2(Complexf z) { return std::norm(z); }

// A generator started from the given seed (the first draw seeds it).
platform::Random seeded(std::int16_t seed) {
  platform::Random r;
  r.uniform(seed);
  return r;
}

TEST(Fresnel, CoefficientsAgainstTheTextbook) {
  struct Case {
    double n1, n2, deg;
  } cases[] = {{kAir, 1.331, 0}, {kAir, 1.331, 30}, {kAir, 1.331, 60}, {kAir, 1.331, 53.0},
               {kAir, 1.331, 89}, {1.331, kAir, 20}, {1.331, kAir, 45}, {1.3104, kAir, 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deg);
    const auto f = iceray::FresnelAt(float(c.n1), float(c.n2), float(std::cos(c.deg * kDeg)));
    const Textbook t = textbook(c.n1, c.n2, c.deg * kDeg);
    ASSERT_FALSE(f.total);
    EXPECT_NEAR(abs2(f.rs), t.Rs, 2e-6);
    EXPECT_NEAR(abs2(f.rp), t.Rp, 2e-6);
    EXPECT_NEAR(abs2(f.rs) + f.Ts, 1.0, 2e-6);
    EXPECT_NEAR(abs2(f.rp) + f.Tp, 1.0, 2e-6);
    EXPECT_EQ(f.rs.imag(), 0.0f);
  }
  // The values the default optics quote for entry at 60 degrees.
  const auto f60 = iceray::FresnelAt(float(kAir), 1.331f, 0.5f);
  EXPECT_NEAR(abs2(f60.rs), 0.1141, 1e-4);
  EXPECT_NEAR(abs2(f60.rp), 0.0043, 1e-4);
  // Normal incidence: one coefficient for both, with the sign convention p = s x k.
  const auto f0 = iceray::FresnelAt(float(kAir), 1.331f, 1.0f);
  EXPECT_FLOAT_EQ(f0.rs.real(), -f0.rp.real());
  EXPECT_LT(f0.rs.real(), 0.0f);
}

TEST(Fresnel, TotalReflectionPhases) {
  const double n1 = 1.331, n = kAir / n1;
  for (double deg : {48.8, 50.0, 55.0, 60.0, 70.0, 80.0, 89.0}) {
    SCOPED_TRACE(deg);
    const auto f = iceray::FresnelAt(float(n1), float(kAir), float(std::cos(deg * kDeg)));
    ASSERT_TRUE(f.total);
    EXPECT_NEAR(std::abs(f.rs), 1.0, 1e-6);
    EXPECT_NEAR(std::abs(f.rp), 1.0, 1e-6);
    EXPECT_EQ(f.Ts + f.Tp, 0.0f);
    // arg(rp / rs) = -delta: p lags s by the textbook phase difference under exp(-i w t).
    const double rel = std::arg(std::complex<double>(f.rp) / std::complex<double>(f.rs));
    EXPECT_NEAR(rel, -tirPhase(n, deg * kDeg), 2e-5);
  }
}

// A state with one or two faces whose outward normals are given; the ray starts outside at face 1.
IcerayState faceState(const double n1[3], const double n2[3] = nullptr) {
  IcerayState s = makeState();
  s.polphys.physical = 1;
  set3(s.geom.fnorm[0], float(n1[0]), float(n1[1]), float(n1[2]));
  if (n2 != nullptr) set3(s.geom.fnorm[1], float(n2[0]), float(n2[1]), float(n2[2]));
  // The crystal's axis along z (the prisms' edges below).
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) s.walk.DrehMa[i][j] = i == j ? 1.0f : 0.0f;
  return s;
}

void startRay(IcerayState& s, const double k[3], double psi) {
  set3(s.rayst.av3, float(k[0]), float(k[1]), float(k[2]));
  // A linear state at azimuth psi around the ray.
  double u[3] = {k[1], -k[0], 0};
  if (u[0] == 0 && u[1] == 0) u[0] = 1;
  const double nu = std::sqrt(u[0] * u[0] + u[1] * u[1]);
  u[0] /= nu;
  u[1] /= nu;
  const double v[3] = {k[1] * u[2] - k[2] * u[1], k[2] * u[0] - k[0] * u[2], k[0] * u[1] - k[1] * u[0]};
  for (int j = 0; j < 3; ++j) s.polar.evec[j] = float(std::cos(psi) * u[j] + std::sin(psi) * v[j]);
  iceray::StartPhysicalRay(s);
}

void event(IcerayState& s, platform::Random& rng, std::int16_t face, std::int32_t igen) {
  s.tracest.neb = face;
  s.tracest.igen = igen;
  iceray::PhysicalEvent(s, rng);
}

// Stokes vector with the reference axis along `sdir` (the normal to the plane of incidence).
Stokes stokesAbout(const IcerayState& s, const float sdir[3]) {
  float right[3];
  const float* k = s.rayst.av3;
  right[0] = k[1] * sdir[2] - k[2] * sdir[1];
  right[1] = k[2] * sdir[0] - k[0] * sdir[2];
  right[2] = k[0] * sdir[1] - k[1] * sdir[0];
  return iceray::RayStokes(s, sdir, right);
}

// Unpolarised light on one face: the refracted light is polarised by (Tp - Ts)/(Tp + Ts) in the
// plane of incidence, the reflected light by (Rs - Rp)/(Rs + Rp) across it; the fractions of rays
// are the mean reflectance. 400000 rays a case; one ray's Q has a standard deviation under 0.75,
// so the mean's is under 0.0012 and the tolerance is 5 of them.
TEST(PhysicalModel, OneFaceOfUnpolarisedLight) {
  const double normal[3] = {0, 0, 1};
  for (double deg : {20.0, 60.0, 80.0}) {
    SCOPED_TRACE(deg);
    IcerayState s = faceState(normal);
    platform::Random rng = seeded(std::int16_t(deg));
    const double a = deg * kDeg;
    const double k[3] = {std::sin(a), 0, -std::cos(a)};
    const float sdir[3] = {0, 1, 0};
    const int n = 400000;
    double qt = 0, qr = 0;
    int nt = 0;
    for (int i = 0; i < n; ++i) {
      startRay(s, k, 2.0 * std::numbers::pi * rng.uniform(0));
      event(s, rng, 1, 1);
      const Stokes st = stokesAbout(s, sdir);
      if (s.tracest.irefl == 0) {
        qt += st.Q;
        ++nt;
      } else {
        qr += st.Q;
      }
    }
    const Textbook t = textbook(kAir, 1.331, a);
    const double Ts = 1 - t.Rs, Tp = 1 - t.Rp;
    EXPECT_NEAR(-qt / nt, (Tp - Ts) / (Tp + Ts), 0.006);
    EXPECT_NEAR(qr / (n - nt), (t.Rs - t.Rp) / (t.Rs + t.Rp), 0.006 / std::sqrt((t.Rs + t.Rp) / 2));
    EXPECT_NEAR(double(n - nt) / n, (t.Rs + t.Rp) / 2, 5 * std::sqrt((t.Rs + t.Rp) / 2 / n));
  }
}

// Rays through a prism of apex angle A (edge along z, faces 1 and 2) at minimum deviation: the light
// that refracts in and out is polarised by (Tp^2 - Ts^2)/(Tp^2 + Ts^2), vibrating in the plane of
// incidence, and leaves deviated by the minimum deviation.
struct Prism {
  double n1[3], n2[3], k[3];
  double dmin;
};
Prism prism(double apexDeg, double n) {
  const double h = apexDeg * kDeg / 2.0;
  Prism p{{-std::cos(h), std::sin(h), 0}, {std::cos(h), std::sin(h), 0}, {}, 0};
  // Inside the ray runs along +x; outside it meets face 1 at the angle i from the inward normal.
  const double i = std::asin(n / kAir * std::sin(h));
  const double in[3] = {std::cos(h), -std::sin(h), 0};      // inward normal of face 1
  const double t[3] = {(1 - std::cos(h) * in[0]) / std::sin(h), -std::cos(h) * in[1] / std::sin(h), 0};
  for (int j = 0; j < 3; ++j) p.k[j] = std::cos(i) * in[j] + std::sin(i) * t[j];
  p.dmin = 2 * i - apexDeg * kDeg;
  return p;
}

TEST(PhysicalModel, PrismsAtMinimumDeviation) {
  struct Case {
    double apex, expected;  // expected: the closed form, for orientation (about 4 % and 20 %)
  } cases[] = {{60.0, 0.04}, {90.0, 0.20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.apex);
    const Prism p = prism(c.apex, 1.331);
    IcerayState s = faceState(p.n1, p.n2);
    platform::Random rng = seeded(7);
    const float sdir[3] = {0, 0, 1};
    const int n = 400000;
    double q = 0, worstDev = 0;
    int passed = 0;
    for (int i = 0; i < n; ++i) {
      startRay(s, p.k, 2.0 * std::numbers::pi * rng.uniform(0));
      event(s, rng, 1, 1);
      if (s.tracest.irefl != 0) continue;
      event(s, rng, 2, 2);
      if (s.tracest.irefl != 0) continue;
      ++passed;
      q += stokesAbout(s, sdir).Q;
      const double cosDev = p.k[0] * s.rayst.av3[0] + p.k[1] * s.rayst.av3[1] + p.k[2] * s.rayst.av3[2];
      worstDev = std::max(worstDev, std::abs(std::acos(std::min(1.0, cosDev)) - p.dmin));
    }
    const double a = std::asin(1.331 / kAir * std::sin(c.apex * kDeg / 2));
    const Textbook t = textbook(kAir, 1.331, a);
    const double Ts = 1 - t.Rs, Tp = 1 - t.Rp;
    const double closed = (Tp * Tp - Ts * Ts) / (Tp * Tp + Ts * Ts);
    EXPECT_NEAR(closed, c.expected, 0.01);
    EXPECT_NEAR(-q / passed, closed, 0.006);
    EXPECT_LT(worstDev, 2e-5);
    EXPECT_NEAR(double(passed) / n, (Ts * Ts + Tp * Tp) / 2, 0.003);
  }
}

// Total internal reflection of a 45-degree linear state: the field's s and p components keep their
// sizes and p falls behind s by the textbook phase difference: U = cos(delta), V = -sin(delta) in
// the frame (s, p); no random number is drawn.
TEST(PhysicalModel, TotalReflectionMakesTheTextbookEllipse) {
  const double normal[3] = {0, 0, 1};
  for (double deg : {50.0, 55.0, 60.0, 70.0, 85.0}) {
    SCOPED_TRACE(deg);
    IcerayState s = faceState(normal);
    const double a = deg * kDeg;
    const double k[3] = {std::sin(a), 0, std::cos(a)};  // inside, towards the face
    startRay(s, k, 0.0);
    // 45 degrees between s = k x n (along -y) and p = s x k.
    const float sv[3] = {0, -1, 0};
    const float pv[3] = {float(-std::cos(a)), 0, float(std::sin(a))};
    for (int j = 0; j < 3; ++j) {
      s.polphys.fre[j] = float((sv[j] + pv[j]) / std::sqrt(2.0));
      s.polphys.fim[j] = 0.0f;
    }
    platform::Random rng;
    const platform::Random before = rng;
    event(s, rng, 1, 2);
    EXPECT_EQ(s.tracest.itot, 1);
    EXPECT_EQ(s.tracest.irefl, 1);
    platform::Random probe = before;
    EXPECT_EQ(rng.uniform(0), probe.uniform(0));
    // The reflected wave's p = s x k'.
    const float* kr = s.rayst.av3;
    EXPECT_NEAR(kr[2], -std::cos(a), 1e-6);
    const float pr[3] = {sv[1] * kr[2] - sv[2] * kr[1], sv[2] * kr[0] - sv[0] * kr[2], sv[0] * kr[1] - sv[1] * kr[0]};
    const Complexf e[3] = {{s.polphys.fre[0], s.polphys.fim[0]},
                           {s.polphys.fre[1], s.polphys.fim[1]},
                           {s.polphys.fre[2], s.polphys.fim[2]}};
    const Complexf es = sv[0] * e[0] + sv[1] * e[1] + sv[2] * e[2];
    const Complexf ep = pr[0] * e[0] + pr[1] * e[1] + pr[2] * e[2];
    const Stokes st = iceray::StokesOfComponents(es, ep);
    const double delta = tirPhase(kAir / 1.331, a);
    EXPECT_NEAR(st.Q, 0.0, 2e-6);
    EXPECT_NEAR(st.U, std::cos(delta), 2e-5);
    EXPECT_NEAR(st.V, -std::sin(delta), 2e-5);
  }
}

// Where the two models say the same, they agree: the direction after either branch, and for a
// linear state across or in the plane of incidence the reflection probability.
TEST(PhysicalModel, AgreesWithTheDefaultOptics) {
  const double normal[3] = {0.36, -0.48, 0.8};
  struct Case {
    double deg;
    std::int32_t igen;
    double psi;
  } cases[] = {{60, 1, 0}, {60, 1, 90}, {25, 1, 0}, {25, 1, 90}, {30, 2, 0}, {40, 2, 90}, {70, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.deg << " " << c.igen << " " << c.psi);
    const double a = c.deg * kDeg;
    // A direction at angle a to the normal (inside) or to the inward normal (outside).
    const double side = c.igen == 1 ? -1.0 : 1.0;
    const double t[3] = {0.8, 0.6, 0};  // perpendicular to the normal
    double k[3];
    for (int j = 0; j < 3; ++j) k[j] = side * std::cos(a) * normal[j] + std::sin(a) * t[j];
    for (int branch = 0; branch < 2; ++branch) {
      IcerayState phys = faceState(normal);
      startRay(phys, k, 0.0);
      // Linear along s = k x n (psi 0) or along p = s x k (psi 90).
      double sv[3] = {k[1] * normal[2] - k[2] * normal[1], k[2] * normal[0] - k[0] * normal[2],
                      k[0] * normal[1] - k[1] * normal[0]};
      const double ns = std::sqrt(sv[0] * sv[0] + sv[1] * sv[1] + sv[2] * sv[2]);
      for (double& x : sv) x /= ns;
      const double pv[3] = {sv[1] * k[2] - sv[2] * k[1], sv[2] * k[0] - sv[0] * k[2], sv[0] * k[1] - sv[1] * k[0]};
      for (int j = 0; j < 3; ++j) phys.polar.evec[j] = float(c.psi == 0 ? sv[j] : pv[j]);
      iceray::StartPhysicalRay(phys);
      IcerayState def = phys;
      def.polphys.physical = 0;
      def.tracest.neb = 1;
      def.tracest.igen = c.igen;
      platform::Random r1, r2;
      // Position both generators on a number that picks the branch wanted.
      const auto want = [&](float x) { return branch == 0 ? x > 0.99f : x < 0.001f; };
      crystaltest::positionOn(r1, want);
      crystaltest::positionOn(r2, want);
      iceray::Winkel(def);
      iceray::Fresnel(def, r2);
      event(phys, r1, 1, c.igen);
      EXPECT_EQ(phys.tracest.itot, def.tracest.itot);
      EXPECT_EQ(phys.tracest.irefl, def.tracest.irefl);
      EXPECT_NEAR(phys.rayst.alpha, def.rayst.alpha, 2e-6);
      if (def.tracest.itot == 0) {
        EXPECT_NEAR(phys.walk.prefl, def.walk.prefl, 2e-6);
      }
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(phys.rayst.av3[j], def.rayst.av3[j], 2e-6);
      // Linear states stay linear (outside total reflection) and evec follows the field.
      if (def.tracest.itot == 0) {
        EXPECT_NEAR(std::abs(dot(phys.polar.evec, def.polar.evec)), 1.0, 1e-5);
      }
    }
  }
}

TEST(Stokes, FrameAndSenseOnTheImage) {
  IcerayState s = makeState();
  set3(s.rayst.av3, 0, 0, 1);  // towards the observer; the image's up y, right x
  const float up[3] = {0, 1, 0}, right[3] = {1, 0, 0};
  struct Case {
    Complexf ex, ey;  // along right and up
    Stokes want;
  } cases[] = {
      {{0, 0}, {1, 0}, {1, 1, 0, 0}},                    // vertical
      {{1, 0}, {0, 0}, {1, -1, 0, 0}},                   // horizontal
      {{-0.70710678f, 0}, {0.70710678f, 0}, {1, 0, 1, 0}},  // 45 degrees counter-clockwise: up-left
      {{0.70710678f, 0}, {0.70710678f, 0}, {1, 0, -1, 0}},  // up-right
      // Up, then left a quarter period later (exp(-i w t)): counter-clockwise as seen on the image.
      {{0, -0.70710678f}, {0.70710678f, 0}, {1, 0, 0, 1}},
      {{0, 0.70710678f}, {0.70710678f, 0}, {1, 0, 0, -1}},  // up, then right: clockwise
  };
  for (const Case& c : cases) {
    s.polphys.fre[0] = c.ex.real();
    s.polphys.fim[0] = c.ex.imag();
    s.polphys.fre[1] = c.ey.real();
    s.polphys.fim[1] = c.ey.imag();
    s.polphys.fre[2] = s.polphys.fim[2] = 0;
    const Stokes st = iceray::RayStokes(s, up, right);
    EXPECT_NEAR(st.I, c.want.I, 1e-6);
    EXPECT_NEAR(st.Q, c.want.Q, 1e-6);
    EXPECT_NEAR(st.U, c.want.U, 1e-6);
    EXPECT_NEAR(st.V, c.want.V, 1e-6);
  }
  // Reference vectors need not be perpendicular to the ray: they are projected.
  const float tiltedUp[3] = {0, 1, 0.3f}, tiltedRight[3] = {1, 0.2f, -0.4f};
  s.polphys.fre[0] = 0;
  s.polphys.fre[1] = 1;
  s.polphys.fim[0] = s.polphys.fim[1] = 0;
  EXPECT_NEAR(iceray::RayStokes(s, tiltedUp, tiltedRight).Q, 1.0, 1e-6);
  const Stokes half{2, 0.6f, -0.8f, 0};
  EXPECT_NEAR(iceray::LinearDegree(half), 0.5, 1e-6);
  EXPECT_NEAR(iceray::PolarisationAngle({1, 0, 1, 0}), std::numbers::pi / 4, 1e-6);
}

// The real walk with the physical model on: every event leaves a unit field perpendicular to the
// ray, a reflection probability in [0, 1], evec a unit vector perpendicular to the ray; no
// arithmetic fault in any class, with and without birefringence.
class FieldChecker final : public iceray::WalkObserver {
 public:
  explicit FieldChecker(const IcerayState& s) : s_(s) { recording = true; }
  void entryFace(std::int16_t) override { check(); }
  void faceReached(std::int16_t) override { check(); }
  void firstCut() override {}
  void noIntersection() override {}
  void check() {
    const iceray::Polphys& p = s_.polphys;
    const double n2 = dot(p.fre, p.fre) + dot(p.fim, p.fim);
    worstNorm = std::max(worstNorm, std::abs(std::sqrt(n2) - 1.0));
    const double re = dot(p.fre, s_.rayst.av3), im = dot(p.fim, s_.rayst.av3);
    worstDot = std::max(worstDot, std::hypot(re, im));
    worstEvec = std::max({worstEvec, std::abs(norm(s_.polar.evec) - 1.0), std::abs(dot(s_.polar.evec, s_.rayst.av3))});
    if (!(s_.walk.prefl >= 0.0f && s_.walk.prefl <= 1.0f)) ++badProbabilities;
    if (p.wave != 0 && p.wave != 1) ++badWaves;
    ++events;
  }
  double worstNorm = 0, worstDot = 0, worstEvec = 0;
  int badProbabilities = 0, badWaves = 0;
  long events = 0;

 private:
  const IcerayState& s_;
};

TEST(PhysicalModel, FieldBookkeepingThroughTheWalk) {
  crystaltest::ArithmeticTraps traps;
  for (int biref = 0; biref < 2; ++biref) {
    for (std::int32_t ktyp : {1, 2, 4, 5, 8}) {
      SCOPED_TRACE(testing::Message() << "class " << ktyp << " birefringent " << biref);
      IcerayState s = makeState(ktyp, ktyp == 2 ? 5.0f : 0.5f);
      s.shapes.hclass[ktyp - 1] = ktyp == 2 ? 5.0f : 0.5f;
      s.orient.ang1r = 2.0f / s.consts.raddeg;
      s.orient.ang2r = 2.0f / s.consts.raddeg;
      if (ktyp >= 8) {
        s.shapes.wvar[0] = s.shapes.wvar[2] = 2.0f;
        s.shapes.wvar[1] = 0.8f;
        s.shapes.fvar[0] = s.shapes.fvar[2] = 0.4f;
        s.shapes.fvar[1] = 1.0f;
      }
      s.polphys.physical = 1;
      s.polphys.birefringent = biref;
      s.consts.rindex = iceray::kIceOrdinary589;
      platform::Random rng = seeded(std::int16_t(11 + ktyp));
      FieldChecker chk(s);
      int left = 0;
      long extraordinary = 0;
      for (int i = 0; i < 20000; ++i) {
        iceray::GetKristallpara(s, rng, s.walk.dzuh);
        s.consts.h = 2.0f * s.consts.r / s.walk.dzuh;
        s.consts.rcry = platform::fsqrt(s.consts.r * s.consts.r + (s.consts.h / 2.0f) * (s.consts.h / 2.0f));
        s.walk.rdisk = s.consts.rcry;
        iceray::SetEcken(s);
        const double e = (20.0 + 0.001 * i) * kDeg;
        const double k[3] = {0, std::cos(e), -std::sin(e)};
        startRay(s, k, 2.0 * std::numbers::pi * rng.uniform(0));
        s.tracest.itrace = 0;
        if (iceray::TraceCrystal(s, rng, chk) == iceray::WalkOutcome::Left) ++left;
        chk.check();
        extraordinary += s.polphys.wave;
      }
      EXPECT_GT(left, 19000);
      EXPECT_GT(chk.events, 40000);
      EXPECT_LT(chk.worstNorm, 2e-6);
      EXPECT_LT(chk.worstDot, 2e-5);
      EXPECT_LT(chk.worstEvec, 2e-5);
      EXPECT_EQ(chk.badProbabilities, 0);
      EXPECT_EQ(chk.badWaves, 0);
      if (biref == 0) {
        EXPECT_EQ(extraordinary, 0);
      }
    }
  }
}

// The default optics never look at the physical model's state: a default walk is the same, bit for
// bit, whatever the field holds.
TEST(PhysicalModel, DefaultWalkIgnoresTheField) {
  IcerayState a = makeState(1, 0.5f);
  IcerayState b = a;
  b.polphys.fre[0] = 0.3f;
  b.polphys.fim[2] = -0.7f;
  b.polphys.birefringent = 1;
  b.polphys.wave = 1;
  platform::Random ra, rb;
  crystaltest::ArithmeticTraps traps;
  icetest::NullObserver obs;
  for (int i = 0; i < 2000; ++i) {
    for (IcerayState* s : {&a, &b}) {
      set3(s->rayst.av3, 0, 0.94f, -0.34202f);
      set3(s->polar.evec, 1, 0, 0);
      s->tracest.itrace = 0;
    }
    iceray::TraceCrystal(a, ra, obs);
    iceray::TraceCrystal(b, rb, obs);
    for (int j = 0; j < 3; ++j) {
      ASSERT_EQ(a.rayst.av3[j], b.rayst.av3[j]);
      ASSERT_EQ(a.polar.evec[j], b.polar.evec[j]);
    }
  }
}

}  // namespace
