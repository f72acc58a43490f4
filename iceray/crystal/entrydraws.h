// The draws of an entry attempt, as inline functions for the public routines (orientation.h) and
// the walk: the frame perpendicular to the ray, the entry point on the disk, and the orientation of
// the crystal by the law of its class, with the elementary functions of a uniform number looked up
// where uniformtables.h holds them. Internal to iceray/crystal/; the order of the uniform numbers is
// the routines' own.
#pragma once

#include <cmath>
#include <cstdint>

#include "iceray/crystal/crystalclass.h"
#include "iceray/crystal/turn.h"
#include "iceray/crystal/uniformtables.h"
#include "iceray/state.h"
#include "platform/elementary.h"
#include "platform/elementary_pairs.h"
#include "platform/random.h"

namespace iceray::kernel {

// uvec and vvec depend on av3 only.
inline void entryFrame(IcerayState& s) {
  const float* a = s.rayst.av3;
  float* u = s.walk.uvec;
  float* v = s.walk.vvec;
  u[0] = a[1];
  u[1] = -a[0];
  u[2] = 0.0f;
  if (u[0] * u[0] + u[1] * u[1] + u[2] * u[2] == 0.0f) {
    u[0] = 1.0f;  // vertical ray: any horizontal unit vector is perpendicular to it
    u[1] = 0.0f;
  } else {
    norm3(u);
  }
  v[0] = a[1] * u[2] - a[2] * u[1];
  v[1] = a[2] * u[0] - a[0] * u[2];
  v[2] = a[0] * u[1] - a[1] * u[0];
  norm3(v);
}

// The tables of uniformtables.h for this state: usable when the state's pi is the one they were
// built with (the driver's 4 atan(1)).
struct Tables {
  const TurnTable& turn;
  const TiltTable& tilt;
  const SpreadTable& spread;
  bool ok;
};

inline Tables tablesFor(const IcerayState& s) {
  const TurnTable& turn = turnTable();
  return {turn, tiltTable(), spreadTable(), s.consts.pi == turn.pi};
}

// angle = (2 pi) x with its cosine and sine.
inline CosSin turn(const Tables& tb, float twopi, float x, float& angle) {
  angle = twopi * x;
  const int k = uniformIndex(x);
  if (tb.ok && k >= 0) return tb.turn.cs[k];
  return {platform::fsin(angle), platform::fcos(angle)};
}

inline void entryPoint(IcerayState& s, platform::Random& rng, const Tables& tb) {
  const float twopi = 2.0f * s.consts.pi;
  const CosSin p = turn(tb, twopi, rng.uniform(s.rayst.iseed), s.walk.psi);
  s.walk.rho = s.walk.rdisk * platform::fsqrt(rng.uniform(s.rayst.iseed));
  const float rc = s.walk.rho * p.c;
  const float rs = s.walk.rho * p.s;
  const float* u = s.walk.uvec;
  const float* v = s.walk.vvec;
  for (int j = 0; j < 3; ++j) s.rayst.R1[j] = rc * u[j] + rs * v[j];
}

// Cosines and sines of the three angles, for the rotation.
struct Turns {
  CosSin a1, a2, a3;
};

inline CosSin cosSin(float a) { return platform::fsincos(a); }

inline void orientation(IcerayState& s, platform::Random& rng, const Tables& tb, float& dw1, float& dw2,
                        float& dw3, Turns& tr) {
  const float pi = s.consts.pi;
  const float twopi = 2.0f * pi;
  const std::int16_t seed = s.rayst.iseed;
  auto x = [&]() { return rng.uniform(seed); };
  // Normal deviate sqrt(-2 ln a) cos(2 pi b) from two successive uniform numbers a, b.
  auto gauss = [&]() {
    const float a = x();
    const float b = x();
    const int ka = uniformIndex(a);
    const float radius = tb.ok && ka >= 0 ? tb.spread.gaussRadius[ka] : platform::fsqrt(-2.0f * platform::flog(a));
    float angle;
    return radius * turn(tb, twopi, b, angle).c;
  };
  auto halfTurnCos = [&](float xv) {
    const int k = uniformIndex(xv);
    return tb.ok && k >= 0 ? tb.spread.halfTurnCos[k] : platform::fcos(pi * xv);
  };
  const float ang1r = s.orient.ang1r, ang2r = s.orient.ang2r;
  tr.a1 = turn(tb, twopi, x(), dw1);
  switch (lawOfClass(s.crystst.ktyp)) {
    case ClassLaw::AxisNearVertical: {
      const float g = gauss();
      dw2 = halfTurnCos(x()) * ang1r * g;
      tr.a2 = cosSin(dw2);
      tr.a3 = turn(tb, twopi, x(), dw3);
      break;
    }
    case ClassLaw::AxisNearHorizontal: {
      const float g = gauss();
      dw2 = halfTurnCos(x()) * ang1r * g + pi / 2.0f;
      tr.a2 = cosSin(dw2);
      tr.a3 = turn(tb, twopi, x(), dw3);
      break;
    }
    case ClassLaw::AxisAndFaceNearHorizontal: {
      const float g1 = gauss();
      dw2 = std::fabs(ang1r) * g1 + pi / 2.0f;
      const float g2 = gauss();
      dw3 = halfTurnCos(x()) * ang2r * g2 + pi / 6.0f;
      tr.a2 = cosSin(dw2);
      tr.a3 = cosSin(dw3);
      break;
    }
    case ClassLaw::BothSpread: {
      const float g1 = gauss();
      dw2 = platform::famod(halfTurnCos(x()) * ang1r * g1, twopi);
      const float g2 = gauss();
      dw3 = platform::famod(halfTurnCos(x()) * ang2r * g2 + pi / 6.0f, twopi);
      tr.a2 = cosSin(dw2);
      tr.a3 = cosSin(dw3);
      break;
    }
    case ClassLaw::FixedTilt:
      dw2 = ang1r;
      tr.a2 = cosSin(dw2);
      tr.a3 = turn(tb, twopi, x(), dw3);
      break;
    case ClassLaw::TiltUpTo: {
      const float x2 = x();
      dw2 = ang1r * platform::fsqrt(1.0f - x2 * x2);
      tr.a2 = cosSin(dw2);
      tr.a3 = turn(tb, twopi, x(), dw3);
      break;
    }
    case ClassLaw::Random: {  // classes 1 and 8
      const float x2 = x();
      const int k = uniformIndex(x2);
      if (k >= 0) {
        const TiltEntry& e = tb.tilt.e[k];
        dw2 = e.dw2;
        tr.a2 = e.cs;
      } else {
        dw2 = platform::facos(1.0f - 2.0f * x2);
        tr.a2 = cosSin(dw2);
      }
      tr.a3 = turn(tb, twopi, x(), dw3);
      break;
    }
  }
}

}  // namespace iceray::kernel
