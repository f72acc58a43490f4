// Small helpers shared by the crystal tests: a fresh state with the program's constants and a
// crystal of the given class and shape, a part of a composite, vector helpers, and a generator positioned on a wanted value.
#pragma once

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <functional>

#include "platform/random.h"
#include "iceray/crystal/composite.h"
#include "iceray/crystal/crystalclass.h"
#include "iceray/crystal/geometry.h"
#include "iceray/math/constants.h"
#include "iceray/state.h"
#include "platform/elementary.h"

namespace crystaltest {

inline float programPi() { return iceray::math::programPi(); }

// A state with the start-up constants of a run (startConstants) and a simple crystal of class ktyp with
// diameter-to-length ratio dzuh: r = 1, h = 2/dzuh, rdisk = rcry, ff = 1, corners built.
inline iceray::IcerayState makeState(std::int32_t ktyp = 1, float dzuh = 2.0f) {
  iceray::IcerayState s;
  s.consts = iceray::startConstants();
  s.crystst.ktyp = ktyp;
  s.crystst.Tri = 0;
  for (float& f : s.shapes.ff) f = 1.0f;
  s.walk.dzuh = dzuh;
  iceray::sizeCrystal(s);
  iceray::SetEcken(s);
  return s;
}

// Part tri (1 to 3) of a class-9 composite with end parts of dzuh 2 and 1.6 and a middle prism of
// dzuh 0.8, corners built (not turned).
inline iceray::IcerayState compositePart(std::int16_t tri) {
  iceray::IcerayState s = makeState(9);
  const float w[3] = {2.0f, 0.8f, 1.6f};
  iceray::setPartTables(s, w[0], w[1], w[2]);
  s.crystst.Tri = tri;
  s.walk.dzuh = w[tri - 1];
  s.shapes.ff[8] = s.shapes.fvar[tri - 1];
  s.consts.h = 2.0f * s.consts.r / s.walk.dzuh;
  iceray::SetEcken(s);
  return s;
}

inline double dot(const float a[3], const float b[3]) {
  return double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
}
inline double norm(const float a[3]) { return std::sqrt(dot(a, a)); }

inline void set3(float v[3], float x, float y, float z) {
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

// Advances rng (drawing with seed 0) until its next number satisfies want; returns that number.
inline float positionOn(platform::Random& rng, const std::function<bool(float)>& want) {
  for (;;) {
    platform::Random probe = rng;
    const float x = probe.uniform(0);
    if (want(x)) return x;
    rng.uniform(0);
  }
}

// Floating-point traps for division by zero, invalid operation and overflow while in scope, as the
// program runs: any inf or NaN produced ends the test binary with SIGFPE.
class ArithmeticTraps {
 public:
  ArithmeticTraps() {
    std::feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
  }
  ~ArithmeticTraps() { fedisableexcept(FE_ALL_EXCEPT); }
  ArithmeticTraps(const ArithmeticTraps&) = delete;
  ArithmeticTraps& operator=(const ArithmeticTraps&) = delete;
};

}  // namespace crystaltest
