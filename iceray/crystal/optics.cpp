/*
 * Exposes the inline face kernels; call Winkel first, since Fresnel reads its angles and itot.
 */
#include "iceray/crystal/optics.h"

#include "iceray/crystal/faceoptics.h"

namespace iceray {

static_assert(rnair == kernel::kAir);

void Winkel(IcerayState& s) { kernel::winkel(s); }

void Fresnel(IcerayState& s, platform::Random& rng) { kernel::fresnel(s, rng); }

}  // namespace iceray
