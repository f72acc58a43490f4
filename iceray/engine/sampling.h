// The sampling steps of the tracer as functions of their uniform numbers (and the run value's
// tables): the class draw, the turn of a uniform number, the direction from the solar disk, the
// start of the carried polarisation, the free path through the layer. Inline, so that the tracer
// runs them without calls; tests feed them chosen numbers.
#pragma once

#include <cstdint>

#include "iceray/crystal/uniformtables.h"
#include "iceray/runvalue/runvalue.h"
#include "platform/elementary.h"
#include "platform/elementary_pairs.h"

namespace iceray {

// How a ray leaves the layer: below (transmitted), above (reflected), or not yet.
enum class LayerExit { Inside, Below, Above };

// The class of a crystal for uniform number u: the smallest k with cumw(k) > u. Rounding can leave
// cumw(11) just below a number close to 1; the ray then goes to the last class with a weight.
inline std::int32_t drawClass(float u, const CrystalClasses& c) {
  for (std::int32_t k = 1; k <= kClasses; ++k)
    if (c.cumw[k - 1] > u) return k;
  for (std::int32_t k = kClasses; k >= 1; --k)
    if (c.wclass[k - 1] > 0.0f) return k;
  return kClasses;
}

// cos and sin of (2 pi) x for a uniform number x (looked up where the table holds it; pi is the
// run's).
inline void turnOf(float pi, float x, float& c, float& s) {
  const auto& t = kernel::turnTable();
  const int k = t.pi == pi ? kernel::uniformIndex(x) : -1;
  if (k > 0) {
    c = t.cs[k].c;
    s = t.cs[k].s;
  } else {
    const float psi = 2.0f * pi * x;
    c = platform::fcos(psi);
    s = platform::fsin(psi);
  }
}

// A direction from the solar disk: the central sun ray tilted by delta = rsun sqrt(r1) towards
// azimuth 2 pi r2.
inline void sunDiscDirection(const Light& l, float pi, float r1, float r2, float av3[3]) {
  float sd, cd;
  if (const int k = kernel::uniformIndex(r1); k > 0) {
    sd = l.sunDisk[k].s;
    cd = l.sunDisk[k].c;
  } else {
    const float delta = l.rsun * platform::fsqrt(r1);
    sd = platform::fsin(delta);
    cd = platform::fcos(delta);
  }
  float cs, ss;
  turnOf(pi, r2, cs, ss);
  const float sx = l.sun[0], sy = l.sun[1], sz = l.sun[2];
  const float ct = l.sunCosTheta, st = l.sunSinTheta, cp = l.sunCosPhi, sp = l.sunSinPhi;
  av3[0] = (ct * cp * cs - sp * ss) * sd + cd * sx;
  av3[1] = (ct * sp * cs + cp * ss) * sd + cd * sy;
  av3[2] = st * sd * cs + cd * sz;
}

// The carried polarisation vector: a unit vector perpendicular to av3 at azimuth 2 pi r3.
inline void startPolarisation(const float av3[3], float pi, float r3, float evec[3]) {
  const float phi = platform::fatan2(av3[1], av3[0]);
  const float theta = -platform::facos(av3[2]);
  float cs, ss;
  turnOf(pi, r3, cs, ss);
  const platform::SinCos th = platform::fsincos(theta), ph = platform::fsincos(phi);
  const float ct = th.c, st = th.s, cp = ph.c, sp = ph.s;
  evec[0] = ct * cp * cs - sp * ss;
  evec[1] = ct * sp * cs + cp * ss;
  evec[2] = cs * st;
}

// The layer depth after a free path of -ln(r) optical depths along a direction of z component
// az, and whether the ray has left the layer of thickness tau.
inline LayerExit freePath(float& depth, float az, float r, float tau) {
  const float fpath = -platform::flog(r);
  depth = depth - az * fpath;
  if (depth < 0.0f) return LayerExit::Above;
  if (depth > tau) return LayerExit::Below;
  return LayerExit::Inside;
}

}  // namespace iceray
