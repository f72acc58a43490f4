// The samplers of a scene's crystals: a variable (scenecrystal.h) drawn from uniform numbers, the
// rotation of an orientation law, and the drawn numbers of a crystal shape. Pure functions of the
// uniform numbers u in (0, 1) they are given (in the manner of pbrt's sampling functions: Pharr,
// Jakob and Humphreys, "Physically Based Rendering", 4th ed., 2023, ch. 2), so they are tested
// without a generator; the walk draws the numbers in the order documented here. Built once per run
// (degrees to radians, the Miller angle), read-only while tracing.
#pragma once

#include <cstdint>

#include "iceray/crystal/scenecrystal.h"

namespace iceray {

// A variable in the unit the walk uses (radians for angles).
struct VariableSampler {
  VariableLaw law = VariableLaw::Fixed;
  float a = 0.0f, b = 0.0f;
  bool fullTurn = false;  // uniform over [0, 2 pi): cos and sin from the table of turns
};

// `scale` multiplies a and b (pi/180 for angles given in degrees).
VariableSampler MakeVariableSampler(const Variable& v, float scale = 1.0f);

// Uniform numbers a draw takes: fixed 0; uniform, laplace, sphere 1; gauss 2.
constexpr int UniformsOf(VariableLaw law) {
  return law == VariableLaw::Fixed ? 0 : (law == VariableLaw::Gauss ? 2 : 1);
}

// The drawn value from u[0..UniformsOf(law)-1]:
//   uniform  a + (b - a) u0
//   gauss    a + b sqrt(-2 ln u0) cos(2 pi u1)  (Box and Muller, Ann. Math. Stat. 29 (1958) 610)
//   laplace  a - b sgn(w) ln(1 - 2|w|), w = u0 - 1/2 (the inverse of the Laplace distribution)
//   sphere   acos(1 - 2 u0)  (the zenith angle of a direction uniform over the sphere)
float SampleVariable(const VariableSampler& v, const float* u);

// Cosine and sine of a drawn angle (the turn table for full turns, cos z = 1 - 2u for the sphere).
struct AngleDraw {
  float angle, c, s;
};
AngleDraw SampleAngle(const VariableSampler& v, const float* u);

// An orientation law in radians.
struct OrientationSampler {
  VariableSampler zenith, azimuth, roll;
  int uniforms = 0;  // numbers one orientation takes: zenith's, then azimuth's, then roll's
};
OrientationSampler MakeOrientationSampler(const OrientationLaw& law);

// The rotation m = Rz(azimuth) Rx(zenith) Rz(roll) (crystal frame to lab frame, the parameter
// file's DrehMa with dw1 = azimuth, dw2 = zenith, dw3 = roll) from u[0..uniforms-1]. Its third
// column is the c-axis: (sin az sin zen, -cos az sin zen, cos zen).
void SampleOrientation(const OrientationSampler& o, const float* u, float m[3][3]);

// The numbers of one crystal, drawn from its shape (the faces' angle in radians, the rest as in
// CrystalShape).
struct CrystalValues {
  CrystalKind kind = CrystalKind::Prism;
  float ratio = 1.0f;
  float faces[6] = {1, 1, 1, 1, 1, 1};
  float faceAngle = 0.0f;
  float caps[2] = {0, 0};
};

struct CrystalSampler {
  CrystalKind kind = CrystalKind::Prism;
  VariableSampler ratio, faceAngle;
  VariableSampler faces[6], caps[2];
  int uniforms = 0;     // numbers one crystal takes: ratio, faces 3..8, the angle, caps top, bottom
  bool fixed = false;   // no variable is drawn: the crystal is built once
};
CrystalSampler MakeCrystalSampler(const CrystalShape& shape);

// The range [lo, hi] of a variable's draws: a fixed value, a uniform law's ends; a gauss law cut at
// 6 standard deviations, a laplace law at 12 scales (the crystal's variables are cut there, so that
// a bound of every crystal of a population exists; the generator's numbers, multiples of 1/32768,
// never reach those tails anyway).
// `sds` replaces the 6 (and 12 = 2 sds scales) for other cuts.
void VariableRange(const VariableSampler& v, float& lo, float& hi, float sds = 6.0f);

// The crystal from u[0..uniforms-1]. Drawn values are kept in range: first in VariableRange, then
// ratio and face distances above 1e-3, cap shares in [0, 1], the faces' angle in [1, 89] degrees.
void SampleCrystal(const CrystalSampler& c, const float* u, CrystalValues& v);

}  // namespace iceray
