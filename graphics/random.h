// The random numbers of the graphics routines (uniform, setseed) are the platform's generator
// (platform/random.h), under the name the programs' callers know.
#pragma once

#include "platform/random.h"

namespace graphics {

using Random = platform::Random;

}  // namespace graphics
