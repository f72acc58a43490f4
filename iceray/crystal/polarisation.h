// The physical polarisation model, an alternative to the carried polarisation vector of the default
// optics (optics.h), chosen per run by polphys.physical. The ray carries its electric field as a
// complex 3-vector E perpendicular to its direction (a Jones vector that needs no basis of its own:
// at each face its s and p amplitudes are read off in that face's frame and the new field is built
// in the frame of the outgoing wave). At a face the ray is reflected with probability
// |rs Es|^2 + |rp Ep|^2 and refracted otherwise; the chosen branch multiplies the amplitudes by its
// Fresnel coefficients and renormalises, so total internal reflection applies its phase shifts.
// A population of such rays, each weighing 1, estimates the Stokes vector of the light as the mean
// of the rays' Stokes vectors. A ray starts in a random linear state (the evec the ray loop draws):
// the mean Stokes vector of linear states of uniformly random azimuth is that of unpolarised light.
//
// Conventions: time dependence exp(-i w t); s = unit normal to the plane of incidence, p = s x k for
// each wave k (incident, reflected, transmitted); then rs = (n1 ci - n2 ct)/(n1 ci + n2 ct),
// rp = (n2 ci - n1 ct)/(n2 ci + n1 ct), both -> (n1 - n2)/(n1 + n2) with one sign at normal incidence.
// Relies on the walk's state (state.h): av3, fnorm, neb, igen, rindex, and polphys.
#pragma once

#include <complex>

#include "iceray/crystal/fresnel.h"
#include "platform/random.h"
#include "iceray/state.h"

namespace iceray {

// The field of a ray that starts: E = evec (a real, linear state); the wave type ordinary.
void StartPhysicalRay(IcerayState& s);

// One face event of the physical model, in place of Winkel and Fresnel: reads neb, fnorm, av3, igen,
// rindex and polphys; writes what they write (vn3, alpha, beta, itot, irefl, prefl, the frame, av3,
// and evec, which becomes the major axis of the field's polarisation ellipse) and the new field.
// Draws one uniform number, none on total internal reflection (birefringent ice draws one more for
// the wave type after an internal reflection).
void PhysicalEvent(IcerayState& s, platform::Random& rng);

// The same at a face of unit outward normal `normal` with the optic axis `opticAxis` (read only for
// birefringent ice), for walks whose faces and frame are their own (the convex walk works in the
// crystal's frame, where the axis is z).
void PhysicalEventAt(IcerayState& s, platform::Random& rng, const float normal[3], const float opticAxis[3]);

// A Stokes vector; for one ray I = 1.
struct Stokes {
  float I = 0, Q = 0, U = 0, V = 0;
};

// Stokes vector of the field components along x and y of a right-handed or mirrored image frame:
// Q = |Ex|^2 - |Ey|^2, U = 2 Re(Ex* Ey), V = 2 Im(Ex* Ey), divided by |Ex|^2 + |Ey|^2. With x the
// image's vertical and y the direction 90 degrees counter-clockwise from it on the image, the angle
// of polarisation 0.5 atan2(U, Q) is counted counter-clockwise from the vertical as seen on the
// image, and V > 0 when the field turns counter-clockwise as seen on the image.
Stokes StokesOfComponents(Complexf ex, Complexf ey);

// Stokes vector (I = 1) of the ray's field in the reference frame of an image: `up` and `right` are
// the directions in space in which the image's vertical (towards its top) and horizontal (towards
// its right) point at the ray's position, as the caller's projection gives them (they are projected
// onto the plane perpendicular to av3 and made orthonormal here; up must not be parallel to av3).
// Q and U refer to the vertical; angles counter-clockwise as seen on the image.
Stokes RayStokes(const IcerayState& s, const float up[3], const float right[3]);
// The same for a ray of direction k and field `field` (polphys.fre, fim).
Stokes RayStokes(const float k[3], const Polphys& field, const float up[3], const float right[3]);

// Degree of linear polarisation sqrt(Q^2 + U^2) / I (0 for I = 0), and the angle of polarisation
// 0.5 atan2(U, Q) in radians.
float LinearDegree(const Stokes& st);
float PolarisationAngle(const Stokes& st);

}  // namespace iceray
