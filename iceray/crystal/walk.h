// The walk of one ray through one crystal: entry attempts (entry point, orientation, turned solid,
// entry search) until the ray enters, then the optics at every face and the search for the next face
// inside, moving between the parts of a composite crystal, until the ray leaves or is abandoned.
// The walk does no drawing, recording or console output itself: it reports its face events and its
// two messages to a WalkObserver wired by the driver.
#pragma once

#include <cstdint>

#include "platform/random.h"
#include "iceray/state.h"

namespace iceray {

// Receives the face events of the walk (only while `recording` is set: with it clear, the walk
// makes no entryFace/faceReached calls at all) and its messages (always). At a face event
// rayst.hitp is the cut point on that face (at the entry R1 = hitp too), tracest.itrace already
// counts it, and geom.eck, geom.fnorm hold the crystal (part) the face belongs to.
class WalkObserver {
 public:
  bool recording = false;
  virtual void entryFace(std::int16_t face) = 0;    // the face through which the ray entered
  virtual void faceReached(std::int16_t face) = 0;  // each later face cut, joints included
  virtual void firstCut() = 0;        // an entry line touched the crystal in one face only
  virtual void noIntersection() = 0;  // no next face was found inside; the encounter restarts

 protected:
  ~WalkObserver() = default;
};

enum class WalkOutcome { Left, Abandoned };

// The walk's two console messages (WalkObserver::firstCut, noIntersection), as outputs name them.
enum class WalkMessage { FirstCut, NoIntersection };

// Trace limit: a ray whose face cuts reach this count when a further face is to be searched is
// abandoned (rays trapped by total internal reflection).
inline constexpr std::int32_t kTraceLimit = 199;
// Refused entry attempts in one encounter (misses, single cuts, joint entries, restarts after no
// next face) after which the ray is abandoned: some rays can never enter an end part.
inline constexpr std::int32_t kMaxRefusedEntries = 1000000;

// One crystal encounter. Expects crystst.ktyp, Tri, consts.r/h, shapes.ff, walk.rdisk, walk.dzuh,
// orient.ang1r/ang2r, rayst.av3, polar.evec and consts.rindex set and SetEcken done. Adds 1 to
// tracest.itrace per face cut; leaves av3, evec, neb, igen (and R1, hitp) of the last event.
// With polphys.physical set every face event is PhysicalEvent (polarisation.h) in place of Winkel
// and Fresnel, and the ray's field (StartPhysicalRay at the ray's start) goes with it.
WalkOutcome TraceCrystal(IcerayState& s, platform::Random& rng, WalkObserver& obs);

}  // namespace iceray
