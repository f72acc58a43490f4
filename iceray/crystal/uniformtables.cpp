#include "iceray/crystal/uniformtables.h"

#include "iceray/math/constants.h"
#include "platform/elementary.h"

namespace iceray::kernel {

namespace {

float uniformValue(int k) { return static_cast<float>(k) / static_cast<float>(kUniformSteps); }

// Static storage (no heap); each table is filled when first asked for.
TurnTable gTurn;
TiltTable gTilt;
SpreadTable gSpread;

}  // namespace

const TurnTable& turnTable() {
  static const bool filled = [] {
    gTurn.pi = math::programPi();
    const float twopi = 2.0f * gTurn.pi;
    for (int k = 1; k < kUniformSteps; ++k) {
      const float a = twopi * uniformValue(k);
      gTurn.cs[k] = {platform::fsin(a), platform::fcos(a)};
    }
    return true;
  }();
  (void)filled;
  return gTurn;
}

const TiltTable& tiltTable() {
  static const bool filled = [] {
    for (int k = 1; k < kUniformSteps; ++k) {
      const float dw2 = platform::facos(1.0f - 2.0f * uniformValue(k));
      gTilt.e[k] = {dw2, {platform::fsin(dw2), platform::fcos(dw2)}};
    }
    return true;
  }();
  (void)filled;
  return gTilt;
}

const SpreadTable& spreadTable() {
  static const bool filled = [] {
    gSpread.pi = math::programPi();
    for (int k = 1; k < kUniformSteps; ++k) {
      const float x = uniformValue(k);
      gSpread.halfTurnCos[k] = platform::fcos(gSpread.pi * x);
      gSpread.gaussRadius[k] = platform::fsqrt(-2.0f * platform::flog(x));
    }
    return true;
  }();
  (void)filled;
  return gSpread;
}

}  // namespace iceray::kernel
