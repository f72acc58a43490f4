// The walk of one ray through a convex crystal of a scene (polyhedron.h) under its orientation law
// (samplers.h). An entry attempt draws the crystal's variables (unless they are fixed), its
// orientation and a point uniform over the population's entry disk (ConvexCrystal::radius: one for
// all its crystals), perpendicular to the ray through the crystal's centre; a line that misses the
// crystal is refused and the attempt starts again, crystal and orientation included. So a ray meets a crystal with a chance proportional to the area the crystal
// presents to the sun: of every shape and orientation drawn, the ones that present more area are
// entered more often, and a population's share of light is its weight whatever its crystals' size.
// Once in, the walk works in the crystal's frame (the ray, its polarisation and field turned by the
// transpose of the orientation, the optic axis then z): the optics of optics.h or polarisation.h at
// every face, the next face being the nearest plane the ray moves towards, until the ray leaves;
// the ray's direction, polarisation and field go back to the lab frame.
// Limits as the parameter file's walk has them (walk.h): a ray whose face cuts reach kTraceLimit is
// abandoned, as is one refused kMaxRefusedEntries times.
#pragma once

#include <cstdint>

#include "platform/random.h"
#include "iceray/crystal/polyhedron.h"
#include "iceray/crystal/samplers.h"
#include "iceray/crystal/walk.h"
#include "iceray/state.h"

namespace iceray {

// The faces a ray met in its last crystal, in order (entry first); face numbers as polyhedron.h's.
struct FacePath {
  std::int16_t count = 0;
  std::int8_t face[kTraceLimit + 1] = {};
};

// A population's crystal and law, ready for the walk: built once per run, read-only while tracing.
struct ConvexCrystal {
  CrystalSampler crystal;
  OrientationSampler orientation;
  Polyhedron fixedShape;  // the crystal when crystal.fixed
  // The entry disk's radius: one for all crystals of the population (the fixed crystal's own, or
  // polyhedron.h's ReferenceRadius), so that each drawn crystal is entered in proportion to its
  // area; a drawn crystal larger than it takes a disk of its own radius.
  float radius = 0.0f;
};
ConvexCrystal MakeConvexCrystal(const CrystalShape& shape, const OrientationLaw& law);

// What one walker owns besides the state: the crystal of variable shapes, the path.
struct ConvexScratch {
  Polyhedron shape;
  FacePath path;
  float m[3][3] = {};  // the orientation of the last attempt (crystal to lab)
};

// One crystal encounter. Reads rayst.av3, polar.evec (and the field with polphys.physical),
// consts.rindex; adds 1 to tracest.itrace per face cut and leaves av3, evec, neb, igen, irefl of
// the last event (av3, evec and the field in the lab frame). Uniform numbers per attempt, in order:
// the crystal's (only when not fixed), the orientation's, then the entry point's two (azimuth
// 2 pi u, radius R sqrt(u)); then those of the optics at each face.
WalkOutcome TraceConvex(IcerayState& s, platform::Random& rng, const ConvexCrystal& c, ConvexScratch& w,
                        WalkObserver& obs);

// The entry of the line P + t D into the polyhedron: true when it cuts the solid, with the plane
// through which it enters (the largest t of the planes it moves into) and that t.
bool EntryCut(const Polyhedron& p, const float P[3], const float D[3], int& plane, float& t);

// From a point P inside or on the solid along D: the plane the ray leaves through (the smallest t
// of the planes it moves towards), -1 when there is none.
int ExitCut(const Polyhedron& p, const float P[3], const float D[3], float& t);

}  // namespace iceray
