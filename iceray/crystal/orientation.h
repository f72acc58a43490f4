// The two random draws of every entry attempt: where the ray line passes the crystal (a point
// uniform over a disk of radius walk.rdisk through the crystal centre, perpendicular to the ray) and
// how the crystal is turned (the angles dw1, dw2, dw3 from the law of the crystal class). The order
// of the uniform numbers is fixed: psi, rho, then those of GetOrient in the order of the table.
#pragma once

#include "platform/random.h"
#include "iceray/state.h"

namespace iceray {

// walk.uvec: the horizontal unit vector perpendicular to av3 ((1,0,0) for a vertical ray, which
// has no horizontal direction of its own); walk.vvec = av3 x uvec; walk.psi = 2 pi x1,
// walk.rho = rdisk sqrt(x2); rayst.R1 = rho cos(psi) uvec + rho sin(psi) vvec.
void DrawEntryPoint(IcerayState& s, platform::Random& rng);

// dw1 = 2 pi x1 for every class; dw2 (tilt of the axis from the zenith) and dw3 (turn about the
// axis) by the law of crystst.ktyp with orient.ang1r, orient.ang2r.
void GetOrient(IcerayState& s, platform::Random& rng, float& dw1, float& dw2, float& dw3);

}  // namespace iceray
