// Ice as a uniaxial crystal, for the physical polarisation model (polphys.birefringent): the optic
// axis lies along the prism axis (crystal z); an ordinary wave has the index n_o whatever its
// direction and its field perpendicular to the plane of its wave normal and the axis; an
// extraordinary wave has its field in that plane and the index n(theta) of its wave normal at the
// angle theta from the axis, 1/n^2 = cos^2(theta)/n_o^2 + sin^2(theta)/n_e^2. At entry the refracted
// light is split into the two waves by the Fresnel transmissions of the incident field's components
// along their eigen-polarisations (each wave with its own index and direction); inside, a wave keeps
// its type between faces and leaves with the isotropic Fresnel coefficients of its own index.
//
// Indices: n_o = 1.3090, n_e = 1.3104 at 589 nm (the values Koennen, J. Opt. Soc. Am. 73 (1983)
// 1629, uses for the polarisation of halos). The run's consts.rindex is taken as n_o (1.331 by
// default, or the ray's wavelength's index) and n_e = n_o + polphys.dn with dn = n_e - n_o held
// constant over the visible: no table of the dispersion of ice's birefringence is used.
//
// Neglected, and why it is small (dn/n is about 1.1e-3):
// - Walk-off: the extraordinary ray's energy travels up to about 0.06 degrees (at theta = 45) off
//   its wave normal; we move it along the wave normal. Snell's law holds for the wave normals, so
//   the directions out of the crystal are right; only the exit point moves, by about 1e-3 of the
//   path inside, which changes the exit face only for rays that pass that close to an edge.
// - The exact anisotropic Fresnel coefficients: the reflection at entry uses an isotropic medium of
//   index n_o, each wave's transmission the isotropic coefficients of its own index; the exact
//   coefficients differ by relative amounts of order dn/n.
// - Internal reflection: the reflected wave leaves along the mirror direction, and its field (the
//   isotropic reflection of the incident one) is split into the two waves of that direction by their
//   powers. The exact law, n(theta) sin for the reflected wave equal to that of the incident one,
//   turns a wave that changes type or angle to the axis by at most about dn/n rad (0.06 degrees);
//   the 22-degree halo's rays reflect nowhere, most of the 46-degree halo's rays nowhere either.
// - Absorption and optical activity: none in the visible worth counting.
#pragma once

#include "iceray/state.h"

namespace iceray {

inline constexpr float kIceOrdinary589 = 1.3090f;
inline constexpr float kIceExtraordinary589 = 1.3104f;

// n(theta) of the extraordinary wave from the cosine of the angle between its wave normal and the
// optic axis.
float ExtraordinaryIndex(float cosTheta, float no, float ne);

// The optic axis in the lab frame: the crystal's z axis turned by walk.DrehMa (its third column).
// Composite crystals keep the same rotation for every part, and part 3's half turn about x only
// reverses the axis, which changes nothing for a uniaxial crystal.
void OpticAxis(const IcerayState& s, float c[3]);

// Unit eigen-polarisations of the waves with unit wave normal k: eo = unit(k x c) for the ordinary
// wave, ee = k x eo (in the plane of k and c, perpendicular to k) for the extraordinary wave. Along
// the axis the two waves have the same index and any pair serves: eo is then hint (a unit vector
// perpendicular to k) made perpendicular to k.
void EigenPolarisations(const float k[3], const float c[3], const float hint[3], float eo[3], float ee[3]);

// Refraction from index n1 into the extraordinary wave at a face of unit normal vn: the refracted
// wave normal kt obeys Snell's law with the index of its own direction, found by fixed-point
// iteration (each step shrinks the error by about dn/n). Returns that index, or 0 on total
// reflection.
float RefractExtraordinary(const float k[3], const float vn[3], float n1, float no, float ne, const float c[3],
                           float kt[3]);

// The minimum deviation (radians) of a prism of apex angle A for a wave of index n from outside
// (index n1): 2 asin((n / n1) sin(A / 2)) - A. The closed form that the checks compare with.
double MinimumDeviation(double apex, double n, double n1);

}  // namespace iceray
