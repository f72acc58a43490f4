/*
 * Turns the laws of a crystal population into concrete numbers in two stages. The Make functions
 * run first: they convert units, settle which variables apply to the crystal's kind and count the
 * uniform numbers a draw will take. The Sample functions then read those numbers from u, stepping
 * past as many as UniformsOf gives for each law. The order of the draws is therefore the layout of
 * u, and it has to agree with the counts.
 */
#include "iceray/crystal/samplers.h"

#include <cmath>

#include "iceray/crystal/turn.h"
#include "iceray/crystal/uniformtables.h"
#include "platform/elementary.h"
#include "platform/elementary_pairs.h"

namespace iceray {

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kDegree = 3.14159265358979323846f / 180.0f;

// cos and sin of 2 pi u: the table entry where u is a multiple of 1/32768, else the functions.
inline kernel::CosSin turnOf(float u) {
  const int k = kernel::uniformIndex(u);
  if (k >= 0) return kernel::turnTable().cs[k];
  return platform::fsincos(kTwoPi * u);
}

}  // namespace

// Floats near 2 pi lie about 4.8e-7 apart, so the full-turn tolerance accepts an end that is up to
// two rounding steps off after scaling.
VariableSampler MakeVariableSampler(const Variable& v, float scale) {
  VariableSampler s;
  s.law = v.law;
  s.a = v.a * scale;
  s.b = v.b * scale;
  // A full turn [0, 360) degrees (or [0, 2 pi)): the angle 2 pi u with its table of cosines.
  s.fullTurn = v.law == VariableLaw::Uniform && v.a == 0.0f && std::fabs(v.b * scale - kTwoPi) < 1e-6f;
  return s;
}

float SampleVariable(const VariableSampler& v, const float* u) {
  switch (v.law) {
    case VariableLaw::Fixed:
      return v.a;
    case VariableLaw::Uniform:
      return v.a + (v.b - v.a) * u[0];
    // Only the cosine partner of the Box-Muller pair is used, so each value costs two numbers.
    // With u0 = 1/2 and u1 = 1/4 the radius is 1.177 but the cosine is 0, which gives the mean.
    case VariableLaw::Gauss: {
      const int k = kernel::uniformIndex(u[0]);
      const float radius = k >= 0 ? kernel::spreadTable().gaussRadius[k] : platform::fsqrt(-2.0f * platform::flog(u[0]));
      return v.a + v.b * (radius * turnOf(u[1]).c);
    }
    case VariableLaw::Laplace: {
      // For u0 = 0.75, w = 0.25 and tail = 0.5, so the result is a + 0.693 b; u0 = 0.25 mirrors it
      // to a - 0.693 b.
      const float w = u[0] - 0.5f;
      const float tail = 1.0f - 2.0f * std::fabs(w);
      // u = 1/2 exactly is the mean; the generator never gives 0 or 1, so the tail stays above 0.
      const float x = tail > 0.0f ? -v.b * platform::flog(tail) : 0.0f;
      return w >= 0.0f ? v.a + x : v.a - x;
    }
    case VariableLaw::Sphere:
      return platform::facos(1.0f - 2.0f * u[0]);
  }
  return v.a;
}

AngleDraw SampleAngle(const VariableSampler& v, const float* u) {
  if (v.fullTurn) {
    const kernel::CosSin cs = turnOf(u[0]);
    return {kTwoPi * u[0], cs.c, cs.s};
  }
  // The cosine comes straight from u and the sine from the root, which is never negative, as a
  // zenith angle in [0, pi] requires. For u = 0.25 this gives c = 0.5, s = 0.866 and an angle of
  // 60 degrees.
  if (v.law == VariableLaw::Sphere) {
    const float c = 1.0f - 2.0f * u[0];
    const float q = 1.0f - c * c;
    return {platform::facos(c), c, platform::fsqrt(q > 0.0f ? q : 0.0f)};
  }
  const float a = SampleVariable(v, u);
  const platform::SinCos cs = platform::fsincos(a);
  return {a, cs.c, cs.s};
}

OrientationSampler MakeOrientationSampler(const OrientationLaw& law) {
  OrientationSampler o;
  o.zenith = MakeVariableSampler(law.zenith, kDegree);
  o.azimuth = MakeVariableSampler(law.azimuth, kDegree);
  o.roll = MakeVariableSampler(law.roll, kDegree);
  o.uniforms = UniformsOf(o.zenith.law) + UniformsOf(o.azimuth.law) + UniformsOf(o.roll.law);
  return o;
}

void SampleOrientation(const OrientationSampler& o, const float* u, float m[3][3]) {
  const AngleDraw zen = SampleAngle(o.zenith, u);
  u += UniformsOf(o.zenith.law);
  const AngleDraw az = SampleAngle(o.azimuth, u);
  u += UniformsOf(o.azimuth.law);
  const AngleDraw roll = SampleAngle(o.roll, u);
  kernel::rotationMatrix(m, az.c, az.s, zen.c, zen.s, roll.c, roll.s);
}

CrystalSampler MakeCrystalSampler(const CrystalShape& shape) {
  CrystalSampler c;
  c.kind = shape.kind;
  c.ratio = MakeVariableSampler(shape.ratio);
  for (int i = 0; i < 6; ++i) c.faces[i] = MakeVariableSampler(shape.faces[i]);
  c.faceAngle = shape.useFaceAngle ? MakeVariableSampler(shape.faceAngle, kDegree)
                                   : MakeVariableSampler(Variable::fixed(MillerFaceAngle(shape.miller)), kDegree);
  for (int i = 0; i < 2; ++i) c.caps[i] = MakeVariableSampler(shape.kind == CrystalKind::Pyramid ? shape.caps[i] : Variable{});
  // Without caps the angle has no effect on the solid, so a fixed one replaces the shape's law and
  // takes no uniform numbers. This must precede the count below.
  if (shape.kind != CrystalKind::Pyramid) c.faceAngle = MakeVariableSampler(Variable::fixed(28.0f), kDegree);
  c.uniforms = UniformsOf(c.ratio.law) + UniformsOf(c.faceAngle.law) + UniformsOf(c.caps[0].law) +
               UniformsOf(c.caps[1].law);
  for (const VariableSampler& f : c.faces) c.uniforms += UniformsOf(f.law);
  c.fixed = c.uniforms == 0;
  return c;
}

// The laplace cut is twice as many scales as sds: 12 b for 6, 4 b for 2. A gauss law with a = 1, b
// = 0.1 and sds = 6 gives [0.4, 1.6].
void VariableRange(const VariableSampler& v, float& lo, float& hi, float sds) {
  const float spread = v.law == VariableLaw::Gauss ? sds * v.b : (v.law == VariableLaw::Laplace ? 2.0f * sds * v.b : 0.0f);
  if (v.law == VariableLaw::Uniform) {
    lo = v.a < v.b ? v.a : v.b;
    hi = v.a < v.b ? v.b : v.a;
  } else {
    lo = v.a - std::fabs(spread);
    hi = v.a + std::fabs(spread);
  }
}

void SampleCrystal(const CrystalSampler& c, const float* u, CrystalValues& v) {
  // Captures u by reference, so each call moves the position for the next one; reordering the
  // calls below would hand numbers to other variables.
  auto draw = [&u](const VariableSampler& s) {
    // A fixed value is its own range (a - 0 and a + 0) and takes no numbers.
    if (s.law == VariableLaw::Fixed) return s.a;
    float x = SampleVariable(s, u);
    u += UniformsOf(s.law);
    float lo, hi;
    VariableRange(s, lo, hi);
    return x < lo ? lo : (x > hi ? hi : x);
  };
  auto atLeast = [](float x, float lo) { return x > lo ? x : lo; };
  v.kind = c.kind;
  // BuildPolyhedron divides by the ratio, so this floor caps the half length at 1000.
  // BoundingRadius applies the same limits to ratio, faces, angle and caps, and its bound holds
  // only while they agree.
  v.ratio = atLeast(draw(c.ratio), 1e-3f);
  for (int i = 0; i < 6; ++i) v.faces[i] = atLeast(draw(c.faces[i]), 1e-3f);
  const float angle = draw(c.faceAngle);
  v.faceAngle = angle < 1.0f * kDegree ? 1.0f * kDegree : (angle > 89.0f * kDegree ? 89.0f * kDegree : angle);
  for (int i = 0; i < 2; ++i) {
    const float h = draw(c.caps[i]);
    v.caps[i] = h < 0.0f ? 0.0f : (h > 1.0f ? 1.0f : h);
  }
}

}  // namespace iceray
