// One interface between two indices of refraction: the Fresnel amplitude coefficients at an angle
// of incidence, and the refracted wave normal by Snell's law in vector form. Shared by the physical
// polarisation model (polarisation.h) and birefringent ice (birefringence.h).
#pragma once

#include <complex>

namespace iceray {

using Complexf = std::complex<float>;

// Fresnel coefficients of one interface from index n1 to n2 at an angle of incidence of cosine ci
// (0 <= ci <= 1): amplitude coefficients r, t and the power transmissions T (n2 ct |t|^2 / n1 ci,
// written without the division, so that R + T = 1 at any angle). On total internal reflection
// (`total`) rs and rp have unit modulus and carry the phase shifts (Born & Wolf, Principles of
// Optics, 1.5.4), t and T are 0.
struct FresnelCoefficients {
  Complexf rs, rp;
  float ts = 0, tp = 0;
  float Ts = 0, Tp = 0;
  float ct = 0;  // cosine of the angle of refraction (0 on total reflection)
  bool total = false;
};
FresnelCoefficients FresnelAt(float n1, float n2, float ci);

// Refracted unit wave normal kt for a unit wave normal k at a face of unit normal vn (either
// orientation) from index n1 into n2 (Snell's law in vector form). False on total reflection.
bool RefractDirection(const float k[3], const float vn[3], float n1, float n2, float kt[3]);

}  // namespace iceray
