// A convex crystal as the intersection of the half-spaces of its face planes, in the crystal frame
// (c-axis = z, origin at the prism's centre): the two basal faces, six prism faces at their
// distances, and the twelve faces of the pyramidal caps at their angle to the c-axis, each cap cut
// by its basal face. The planes are held as a structure of arrays across faces (the face tests of
// the convex walk run four faces per SSE register, and several rays can later share a pass), padded
// with planes that no ray cuts. Fixed size; built once per run for a fixed crystal, else per draw.
//
// Face numbers: 1 the top basal face (the end the c-axis points to), 2 the bottom one; 3..8 the
// prism faces counter-clockwise seen from above face 1, face 3 + i with its outward normal at
// -60 + 60 i degrees from x (the parameter file's crystal numbers them so); 13..18 the top cap's
// faces above 3..8, 23..28 the bottom cap's below them.
#pragma once

#include <cstdint>

#include "iceray/crystal/samplers.h"

namespace iceray {

inline constexpr int kMaxPlanes = 20;

struct Polyhedron {
  // Plane k: unit outward normal (nx, ny, nz)[k], the solid is n . x <= d[k]. Planes from `planes`
  // up to kMaxPlanes are padding: n = 0, d = 1 (never cut, never refuse a line).
  alignas(16) float nx[kMaxPlanes], ny[kMaxPlanes], nz[kMaxPlanes], d[kMaxPlanes];
  std::int8_t face[kMaxPlanes];  // the face number of plane k (0 for padding)
  std::int32_t planes = 0;       // planes in use, rounded up to a multiple of 4 with padding
  float radius = 0.0f;           // of a sphere about the origin that holds the crystal
};

// The crystal of the drawn values: corner radius 1 of the regular hexagon, length 2 / ratio, prism
// face 3 + i at faces[i] sqrt(3)/2 from the axis; for a pyramid the caps' faces at faceAngle
// (radians) to the c-axis through the prism faces' end edges, the cap i cut at caps[i] times the
// full pyramid's height mean(distances) / tan(faceAngle). A cap of height 0 has no faces.
void BuildPolyhedron(const CrystalValues& v, Polyhedron& p);

// A radius of a sphere about the origin that holds every crystal the sampler draws with its numbers
// in VariableRange(sds) (the longest prism, the farthest faces, the highest caps at the flattest
// angle).
float BoundingRadius(const CrystalSampler& c, float sds = 6.0f);

// The entry disk's radius of a population of drawn crystals: the bound of the crystals within two
// standard deviations (four scales) of their laws' means, but at most four times the radius of the
// crystal of the means (a gauss law of the ratio reaches needles of any length). A drawn crystal
// larger than this gets a disk of its own radius: it is entered less often than its area says, by
// the square of the ratio of the radii (only crystals far out in their laws' tails).
float ReferenceRadius(const CrystalSampler& c);

}  // namespace iceray
