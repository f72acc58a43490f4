// The walk written out step by step, face by face with Schnit, from the routines as first written
// (reference_routines.h): the reference for the walk's one-pass face searches, deferred corners and
// normals, tables and optimised kernels. Both must give the same bits.
#pragma once

#include "platform/random.h"
#include "iceray/crystal/composite.h"
#include "iceray/crystal/facetest.h"
#include "iceray/crystal/geometry.h"
#include "iceray/crystal/optics.h"
#include "iceray/crystal/orientation.h"
#include "iceray/crystal/walk.h"
#include "iceray/state.h"
#include "crystal/reference_routines.h"

namespace crystaltest {

// Takes one ray through one crystal. Each pass of the outer loop draws an entry point and an
// orientation, rebuilds corners and face planes and picks the entry face; the inner loop then
// alternates winkel and fresnel with a search for the next face. The routines pass their results
// through s: hitp holds the cut last found, neb the present face. One counter, refused, bounds
// failed entries and restarts together.
inline iceray::WalkOutcome referenceWalk(iceray::IcerayState& s, platform::Random& rng,
                                         iceray::WalkObserver& obs) {
  using namespace iceray;
  Tracest& tr = s.tracest;
  Rayst& ray = s.rayst;
  const std::int16_t nface = static_cast<std::int16_t>(s.consts.nface);
  std::int32_t refused = 0;
  for (;;) {
    ref::drawEntryPoint(s, rng);
    ref::getOrient(s, rng, s.walk.dw1, s.walk.dw2, s.walk.dw3);
    ref::eckneu(s, s.walk.dw1, s.walk.dw2, s.walk.dw3);
    ref::setEbenen(s);
    std::int16_t f1 = 0, f2 = 0;
    float h1[3] = {0, 0, 0}, h2[3] = {0, 0, 0};
    for (std::int16_t n = 1; n <= nface; ++n) {
      std::int16_t ja;
      Schnit(s, n, ja);
      if (ja != 1) continue;
      if (f1 == 0) {
        f1 = n;
        for (int j = 0; j < 3; ++j) h1[j] = ray.hitp[j];
      } else {
        f2 = n;
        for (int j = 0; j < 3; ++j) h2[j] = ray.hitp[j];
        break;
      }
    }
    if (f2 == 0) {
      if (f1 != 0) obs.firstCut();
      if (++refused >= kMaxRefusedEntries) return WalkOutcome::Abandoned;
      continue;
    }
    const float* a = ray.av3;
    const float t1 = h1[0] * a[0] + h1[1] * a[1] + h1[2] * a[2];
    const float t2 = h2[0] * a[0] + h2[1] * a[1] + h2[2] * a[2];
    // The projection on av3 orders the two cuts: t1 = -0.4 and t2 = 0.3 make f1 the entry face. A
    // tie goes to f2.
    tr.neb = t1 < t2 ? f1 : f2;
    const float* he = t1 < t2 ? h1 : h2;
    // Copied back because the later Schnit calls may have left the farther cut in hitp.
    for (int j = 0; j < 3; ++j) ray.hitp[j] = he[j];
    if (s.crystst.Tri > 0 && IsJoint(tr.neb, s.crystst.Tri) == 1) {
      if (++refused >= kMaxRefusedEntries) return WalkOutcome::Abandoned;
      continue;
    }
    for (int j = 0; j < 3; ++j) ray.R1[j] = ray.hitp[j];
    tr.igen = 1;
    tr.itrace += 1;
    if (obs.recording) obs.entryFace(tr.neb);
    bool restart = false;
    while (!restart) {
      ref::winkel(s);
      ref::fresnel(s, rng);
      // At the first event reflection keeps the ray outside; at later ones refraction takes it
      // out.
      if ((tr.irefl == 1 && tr.igen == 1) || (tr.irefl == 0 && tr.igen > 1)) return WalkOutcome::Left;
      tr.igen += 1;
      // Tested after igen is raised, so an abandoned ray has igen one above its last event.
      if (tr.itrace >= kTraceLimit) return WalkOutcome::Abandoned;
      std::int16_t found = 0;
      for (std::int16_t kn = 1; kn <= nface; ++kn) {
        if (kn == tr.neb) continue;
        std::int16_t ja;
        Schnit(s, kn, ja);
        if (ja != 1) continue;
        tr.itrace += 1;
        if (obs.recording) obs.faceReached(kn);
        if (kn <= 2 && s.crystst.Tri > 0) NextTri(s, kn, s.walk.dzuh, s.walk.dw1, s.walk.dw2, s.walk.dw3);
        if (kn != 0) {
          found = kn;
          break;
        }
      }
      if (found == 0) {
        obs.noIntersection();
        restart = true;
        continue;
      }
      tr.neb = found;
      for (int j = 0; j < 3; ++j) ray.R1[j] = ray.hitp[j];
    }
    // Reached only when no next face was found; itrace keeps its count into the new entry.
    if (++refused >= kMaxRefusedEntries) return WalkOutcome::Abandoned;
  }
}

}  // namespace crystaltest
