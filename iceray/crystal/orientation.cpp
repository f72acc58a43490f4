#include "iceray/crystal/orientation.h"

#include "iceray/crystal/kernels.h"

namespace iceray {

void DrawEntryPoint(IcerayState& s, graphics::Random& rng) {
  kernel::entryFrame(s);
  kernel::entryPoint(s, rng);
}

void GetOrient(IcerayState& s, graphics::Random& rng, float& dw1, float& dw2, float& dw3) {
  kernel::orientation(s, rng, dw1, dw2, dw3);
}

}  // namespace iceray
