// What happens to the ray at a face: Snell's law with total internal reflection (Winkel), then a
// Monte-Carlo choice between reflection and refraction weighted by the Fresnel reflectance of the
// ray's own linear polarisation, and the turn of direction and polarisation (Fresnel). Both work in
// the local frame sv3 (normal to the plane of incidence), tv3 (in the face, in the plane), vn3.
#pragma once

#include "platform/random.h"
#include "iceray/state.h"

namespace iceray {

// Refractive index of air.
inline constexpr float rnair = 1.00029194f;

// vn3 = fnorm(neb); alpha = angle of incidence (for igen = 1 the ray comes from outside); beta by
// Snell's law; itot = 1 on total internal reflection (beta then keeps its old value).
void Winkel(IcerayState& s);

// Sets irefl (itot, or the random choice with probability walk.prefl), the new av3 and the turned
// evec. Draws one uniform number unless itot = 1. At normal incidence (no plane of incidence) any
// sv3 perpendicular to vn3 serves and the reflectance is the normal-incidence limit
// ((n1 - n2)/(n1 + n2))^2, where rs and rp would be 0/0.
void Fresnel(IcerayState& s, platform::Random& rng);

}  // namespace iceray
