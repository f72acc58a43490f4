/*
 * Both draws advance the same generator, so call order matters.
 */
#include "iceray/crystal/orientation.h"

#include "iceray/crystal/entrydraws.h"

namespace iceray {

void DrawEntryPoint(IcerayState& s, platform::Random& rng) {
  // entryPoint builds R1 from the uvec and vvec set here.
  kernel::entryFrame(s);
  kernel::entryPoint(s, rng, kernel::tablesFor(s));
}

void GetOrient(IcerayState& s, platform::Random& rng, float& dw1, float& dw2, float& dw3) {
  kernel::Turns turns;
  kernel::orientation(s, rng, kernel::tablesFor(s), dw1, dw2, dw3, turns);
}

}  // namespace iceray
