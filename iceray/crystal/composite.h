// Composite crystals (classes 8-11): a hexagonal prism with a pyramidal end part on each end,
// modelled one part at a time with the 12-corner solid centred on that part. The entry part is
// drawn by weight, an entry through a joint between parts is refused, and a ray that reaches a
// joint from inside is moved into the neighbouring part (no optical event). Part 1: face 1 is the
// outer end, face 2 the joint; part 2 (the prism): both end faces are joints; part 3: part 1 turned
// by 180 degrees about x, its face 2 adjoining face 2 of part 2.
#pragma once

#include <cstdint>

#include "platform/random.h"
#include "iceray/state.h"

namespace iceray {

// Classes 8-11: draws crystst.Tri with probability wvar(Tri)/(wvar1+wvar2+wvar3) (one uniform
// number), dzuh = wvar(Tri), ff(ktyp) = fvar(Tri). Classes 1-7: Tri = 0, dzuh = hclass(ktyp).
void GetKristallpara(IcerayState& s, platform::Random& rng, float& dzuh);

// 1 when face (1..8) is a joint of part Tri, else 0.
std::int32_t IsJoint(std::int16_t face, std::int16_t Tri);

// Called for a cut of face i32 (1 or 2) found from inside while Tri > 0. An outer end face (face 1
// of part 1 or 3) leaves everything as it is. A joint moves the ray into the neighbouring part:
// new Tri, neb, ff(ktyp), dzuh and consts.h; hitp (the point on the joint) re-expressed relative to
// the new part's centre and R1 = hitp; the new part's corners and normals with the same angles;
// i32 = 0 then.
void NextTri(IcerayState& s, std::int16_t& i32, float& dzuh, float dw1, float dw2, float dw3);

}  // namespace iceray
