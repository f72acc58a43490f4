// The turn of a direction into the chart's viewing frame, one home for the chart and the images:
// tilt by the view elevation about x, pan by the azimuth about z, roll about y; the view axis
// becomes +Y. The sines and cosines of the three angles are computed once per run, each as
// sin(angle / raddeg) and cos(angle / raddeg) with the program's raddeg.
#pragma once

#include "platform/elementary.h"

namespace iceray::math {

struct ViewTurn {
  float sinve = 0, cosve = 1;  // elevation
  float sinva = 0, cosva = 1;  // azimuth
  float sinvr = 0, cosvr = 1;  // roll

  static ViewTurn ofDegrees(float velev, float vazim, float vroll, float raddeg) {
    ViewTurn t;
    t.sinve = platform::fsin(velev / raddeg);
    t.cosve = platform::fcos(velev / raddeg);
    t.sinva = platform::fsin(vazim / raddeg);
    t.cosva = platform::fcos(vazim / raddeg);
    t.sinvr = platform::fsin(vroll / raddeg);
    t.cosvr = platform::fcos(vroll / raddeg);
    return t;
  }

  // d in the viewing frame (X, Y, Z); false (X, Z unset) when it points behind the view (Y < 0).
  bool apply(const float d[3], float& X, float& Y, float& Z) const {
    const float dx = d[0], dy = d[1], dz = d[2];
    const float y1 = dy * cosve - dz * sinve;
    const float z1 = dy * sinve + dz * cosve;
    const float x2 = dx * cosva - y1 * sinva;
    const float y2 = dx * sinva + y1 * cosva;
    Y = y2;
    if (y2 < 0.0f) return false;
    X = x2 * cosvr - z1 * sinvr;
    Z = x2 * sinvr + z1 * cosvr;
    return true;
  }
};

}  // namespace iceray::math
