// The circle constant of iceray, computed once the way the program computes it: 4 atan(1) in single
// precision with the program's own arctangent. Every angle conversion, table and turn of the tracer,
// the chart and the images uses this value, so that their bits agree.
#pragma once

#include "platform/elementary.h"

namespace iceray::math {

inline float programPi() { return 4.0f * platform::fatan(1.0f); }

}  // namespace iceray::math
