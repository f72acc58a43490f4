#include "iceray/crystal/walk.h"

#include <bit>

#include "iceray/crystal/composite.h"
#include "iceray/crystal/faceset.h"
#include "iceray/crystal/geometry.h"
#include "iceray/crystal/entrydraws.h"
#include "iceray/crystal/faceoptics.h"
#include "iceray/crystal/turn.h"
#include "iceray/crystal/polarisation.h"

namespace iceray {

namespace {

inline void pointOnLine(const float r1[3], const float d[3], float t, float out[3]) {
  out[0] = r1[0] + t * d[0];
  out[1] = r1[1] + t * d[1];
  out[2] = r1[2] + t * d[2];
}

}  // namespace

// The face searches test all faces in one pass (kernel::cutFaces) and take the lowest face numbers
// from the cut mask, which is what testing face by face in order and stopping at the first (next
// face) or second (entry) cut gives. An entry attempt turns only the corners the face test needs;
// the whole solid (eck) and its normals are turned once the ray is in. One copy per polarisation
// model, so that the default walk compiles exactly as without the physical one.
template <bool Physical>
static WalkOutcome traceCrystal(IcerayState& s, platform::Random& rng, WalkObserver& obs) {
  Tracest& tr = s.tracest;
  Rayst& ray = s.rayst;
  Walkst& w = s.walk;
  const unsigned allFaces = s.consts.nface >= 8 ? 0xFFu : (1u << s.consts.nface) - 1u;
  const std::int32_t ktyp = s.crystst.ktyp;
  kernel::FaceSet faces;
  kernel::Corners unturned, turned;
  kernel::FaceCorners faceCorners;
  kernel::loadCorners(s.geom.eck0, unturned);
  kernel::loadFaceCorners(s.geom.eck0, faceCorners);
  const bool eightFaces = s.consts.nface == 8;
  alignas(32) float t[8];
  std::int32_t refused = 0;
  bool frameValid = false;
  const kernel::Tables tables = kernel::tablesFor(s);
  kernel::Turns turns;
  // Counts a refused entry attempt; true when the encounter has to be given up. The state then
  // holds the corners and normals of the last attempt, as after any attempt.
  auto refuse = [&]() {
    if (++refused < kMaxRefusedEntries) return false;
    kernel::turnCorners(s, unturned, turned);
    kernel::normals(s);
    return true;
  };

  for (;;) {
    // Entry attempt: entry point (its frame depends on av3 only), orientation, turned solid.
    if (!frameValid) {
      kernel::entryFrame(s);
      frameValid = true;
    }
    kernel::entryPoint(s, rng, tables);
    kernel::orientation(s, rng, tables, w.dw1, w.dw2, w.dw3, turns);
    kernel::buildMatrix(s, turns.a1.c, turns.a1.s, turns.a2.c, turns.a2.s, turns.a3.c, turns.a3.s);
    kernel::turnFaceSet(s, faceCorners, faces);

    // Entry search: the two lowest faces cut.
    unsigned mask = kernel::cutFaces(faces, ray.R1, ray.av3, s.shapes.ff[ktyp - 1], t) & allFaces;
    if ((mask & (mask - 1u)) == 0u) {
      if (mask != 0u) obs.firstCut();
      if (refuse()) return WalkOutcome::Abandoned;
      continue;
    }
    const int k1 = std::countr_zero(mask);
    mask &= mask - 1u;
    const int k2 = std::countr_zero(mask);
    float h1[3], h2[3];
    pointOnLine(ray.R1, ray.av3, t[k1], h1);
    pointOnLine(ray.R1, ray.av3, t[k2], h2);
    // The entry face is the cut that comes first along the ray (ties: the second face found).
    const float* a = ray.av3;
    const float t1 = h1[0] * a[0] + h1[1] * a[1] + h1[2] * a[2];
    const float t2 = h2[0] * a[0] + h2[1] * a[1] + h2[2] * a[2];
    const bool firstWins = t1 < t2;
    tr.neb = static_cast<std::int16_t>((firstWins ? k1 : k2) + 1);
    const float* he = firstWins ? h1 : h2;
    ray.hitp[0] = he[0];
    ray.hitp[1] = he[1];
    ray.hitp[2] = he[2];
    if (s.crystst.Tri > 0 && IsJoint(tr.neb, s.crystst.Tri) == 1) {
      if (refuse()) return WalkOutcome::Abandoned;
      continue;
    }

    kernel::turnCorners(s, unturned, turned);
    if (!eightFaces || !kernel::faceNormals(s, turned)) kernel::normals(s);
    ray.R1[0] = ray.hitp[0];
    ray.R1[1] = ray.hitp[1];
    ray.R1[2] = ray.hitp[2];
    tr.igen = 1;
    tr.itrace += 1;
    if (obs.recording) obs.entryFace(tr.neb);

    for (;;) {
      if constexpr (Physical) {
        PhysicalEvent(s, rng);
      } else {
        kernel::winkel(s);
        kernel::fresnel(s, rng);
      }
      if ((tr.irefl == 1 && tr.igen == 1) || (tr.irefl == 0 && tr.igen > 1)) return WalkOutcome::Left;
      tr.igen += 1;
      if (tr.itrace >= kTraceLimit) return WalkOutcome::Abandoned;

      // Next-face search, skipping the face the ray is on; a joint crossing moves the ray into the
      // neighbouring part and the search starts again there.
      std::int16_t found = 0;
      for (;;) {
        const unsigned skip = 1u << (tr.neb - 1);
        const unsigned m =
            kernel::cutFaces(faces, ray.R1, ray.av3, s.shapes.ff[ktyp - 1], t) & allFaces & ~skip;
        if (m == 0u) break;
        const int k = std::countr_zero(m);
        std::int16_t kn = static_cast<std::int16_t>(k + 1);
        pointOnLine(ray.R1, ray.av3, t[k], ray.hitp);
        tr.itrace += 1;
        if (obs.recording) obs.faceReached(kn);
        if (kn <= 2 && s.crystst.Tri > 0) {
          NextTri(s, kn, w.dzuh, w.dw1, w.dw2, w.dw3);
          if (kn == 0) {
            // The new part: its corners for later attempts, its faces for this search.
            kernel::loadCorners(s.geom.eck0, unturned);
            kernel::loadFaceCorners(s.geom.eck0, faceCorners);
            kernel::buildFaceSet(s, faces);
            continue;
          }
        }
        found = kn;
        break;
      }
      if (found == 0) {
        obs.noIntersection();
        frameValid = false;  // the encounter starts afresh with the present direction
        break;
      }
      tr.neb = found;
      ray.R1[0] = ray.hitp[0];
      ray.R1[1] = ray.hitp[1];
      ray.R1[2] = ray.hitp[2];
    }
    if (refuse()) return WalkOutcome::Abandoned;
  }
}

// The run's polarisation model is fixed per run: one predictable branch per encounter.
WalkOutcome TraceCrystal(IcerayState& s, platform::Random& rng, WalkObserver& obs) {
  if (s.polphys.physical != 0) [[unlikely]] return traceCrystal<true>(s, rng, obs);
  return traceCrystal<false>(s, rng, obs);
}

}  // namespace iceray
