// The description of a crystal population at the crystal level, as a scene gives it: variables
// (a number that is fixed or drawn from a law), the orientation law of the c-axis and the roll about
// it, and the shape of a convex crystal (a hexagonal prism, possibly irregular, with pyramidal caps).
// Plain data with fixed sizes; angles in degrees as a person writes them. The samplers
// (orientationlaw.h) and the polyhedron builder (polyhedron.h) turn them into the walk's values once
// per run.
#pragma once

#include <cmath>
#include <cstdint>

namespace iceray {

// The law of a variable. Sphere is for the c-axis's zenith angle only: the axis uniform over the
// sphere (the zenith angle's cosine uniform in [-1, 1]).
enum class VariableLaw : std::uint8_t { Fixed, Uniform, Gauss, Laplace, Sphere };

// A number of a crystal or an orientation: fixed at `a`, uniform in [a, b], gauss with mean a and
// standard deviation b, laplace with mean a and scale b (density exp(-|x - a| / b) / 2b), or sphere.
struct Variable {
  VariableLaw law = VariableLaw::Fixed;
  float a = 0.0f;
  float b = 0.0f;

  static constexpr Variable fixed(float v) { return {VariableLaw::Fixed, v, 0.0f}; }
  static constexpr Variable uniform(float lo, float hi) { return {VariableLaw::Uniform, lo, hi}; }
  static constexpr Variable gauss(float mean, float sd) { return {VariableLaw::Gauss, mean, sd}; }
  static constexpr Variable laplace(float mean, float scale) { return {VariableLaw::Laplace, mean, scale}; }
  static constexpr Variable sphere() { return {VariableLaw::Sphere, 0.0f, 0.0f}; }
  constexpr bool operator==(const Variable&) const = default;
};

// How a crystal is turned: the crystal frame (c-axis = z, prism face 3 normal at -60 degrees from x,
// as in the parameter file's crystal) is rolled about z by `roll`, tilted about the lab's x axis by
// `zenith`, then turned about the zenith by `azimuth` (lab frame: z to the zenith, the sun in the
// y-z plane at azimuth 0). A zenith angle drawn below 0 is the axis on the other side, which is a
// direction like any other: no folding is needed.
//
// A Gaussian (or Laplacian) zenith law draws the zenith angle itself from the one-dimensional law,
// without the sphere's Jacobian sin(zenith): the tilt spread is the spread of the tilt angle, as the
// halo literature states it (Tape, "Atmospheric Halos", AGU Antarctic Research Series 64, 1994:
// tilts of plates and columns given as distributions of the tilt angle). Only `sphere` is uniform
// over the sphere.
struct OrientationLaw {
  Variable zenith = Variable::sphere();            // c-axis angle from the zenith
  Variable azimuth = Variable::uniform(0.0f, 360.0f);  // c-axis azimuth
  Variable roll = Variable::uniform(0.0f, 360.0f);     // turn about the c-axis
  constexpr bool operator==(const OrientationLaw&) const = default;
};

enum class OrientationPreset : std::uint8_t { Random, Plate, Column, Parry, Lowitz };

// The presets, each with a tilt spread (degrees, Gaussian):
//   random  every orientation equally likely (the spread is not used)
//   plate   c-axis gauss(0, tilt) from the zenith
//   column  c-axis gauss(90, tilt), roll uniform
//   parry   c-axis gauss(90, tilt), roll gauss(30, tilt): a prism face horizontal (the parameter
//           file's Parry class has the same 30 degrees)
//   lowitz  a plate turned about a horizontal a-axis (the diagonal through two opposite corners):
//           roll 30 (a corner on the tilt axis), zenith gauss(0, tilt) about that axis
constexpr OrientationLaw PresetLaw(OrientationPreset p, float tilt) {
  OrientationLaw law;
  switch (p) {
    case OrientationPreset::Random:
      break;
    case OrientationPreset::Plate:
      law.zenith = Variable::gauss(0.0f, tilt);
      break;
    case OrientationPreset::Column:
      law.zenith = Variable::gauss(90.0f, tilt);
      break;
    case OrientationPreset::Parry:
      law.zenith = Variable::gauss(90.0f, tilt);
      law.roll = Variable::gauss(30.0f, tilt);
      break;
    case OrientationPreset::Lowitz:
      law.zenith = Variable::gauss(0.0f, tilt);
      law.roll = Variable::fixed(30.0f);
      break;
  }
  return law;
}

enum class CrystalKind : std::uint8_t { Prism, Pyramid };

// Ice's axial ratio c/a (the pyramid faces' angles follow from it).
inline constexpr float kIceAxialRatio = 1.629f;

// The shape of a convex crystal. The prism: corner radius 1 (the regular hexagon's), length
// 2 / ratio as in the parameter file (ratio above 1: a plate); prism face k (3..8) at
// faces[k - 3] times the regular hexagon's face distance sqrt(3)/2 from the axis. The caps (shape
// pyramid): twelve faces, six on each end above the prism faces, at the angle to the c-axis of the
// Miller-Bravais form {h k -(h+k) l} (28.0 degrees for {1 0 1} with c/a = 1.629) or, when
// useFaceAngle is set, at faceAngle degrees; each cap cut by a basal plane at caps[i] times the full
// pyramid's height over the prism end (0: no cap, 1: to the apex; caps[0] is the top, face 1's, end).
// The full pyramid's height is that over the regular hexagon scaled by the mean face distance.
// The caps' faces always stand above the prism faces: a form whose faces lie above the prism's
// edges ({1 1 -2 l}) gives its angle only.
struct CrystalShape {
  CrystalKind kind = CrystalKind::Prism;
  Variable ratio = Variable::fixed(1.0f);
  Variable faces[6] = {Variable::fixed(1.0f), Variable::fixed(1.0f), Variable::fixed(1.0f),
                       Variable::fixed(1.0f), Variable::fixed(1.0f), Variable::fixed(1.0f)};
  std::int8_t miller[3] = {1, 0, 1};  // h, k, l
  bool useFaceAngle = false;
  Variable faceAngle = Variable::fixed(28.0f);  // degrees between a cap face and the c-axis
  Variable caps[2] = {Variable::fixed(0.0f), Variable::fixed(0.0f)};
  constexpr bool operator==(const CrystalShape&) const = default;
};

// Miller indices {h k -(h+k) l} make a pyramid when l != 0 and h, k are not both 0.
constexpr bool MillerMakesPyramid(const std::int8_t m[3]) { return m[2] != 0 && (m[0] != 0 || m[1] != 0); }

// The angle (degrees) between a face {h k -(h+k) l} and the c-axis: the face's normal has the
// component sqrt(h^2 + hk + k^2) 2 / (sqrt(3) a) across the axis and l / c along it (the reciprocal
// lattice of the hexagonal cell), so tan(angle) = (sqrt(3) / 2) |l| / (sqrt(h^2 + hk + k^2) c/a).
// {1 0 1}: 28.0 degrees for c/a = 1.629. Set-up only (double, not in the ray loop).
inline float MillerFaceAngle(const std::int8_t m[3], double axialRatio = kIceAxialRatio) {
  const double h = m[0], k = m[1], l = m[2];
  const double across = std::sqrt(h * h + h * k + k * k);
  return static_cast<float>(std::atan2(std::sqrt(3.0) / 2.0 * std::fabs(l), across * axialRatio) * 180.0 /
                            3.14159265358979323846);
}

}  // namespace iceray
