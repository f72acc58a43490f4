// A walk observer that ignores every message, for the tests and benchmarks that trace crystals
// without a console.
#pragma once

#include <cstdint>

#include "iceray/crystal/walk.h"

namespace icetest {

class NullObserver final : public iceray::WalkObserver {
 public:
  void entryFace(std::int16_t) override {}
  void faceReached(std::int16_t) override {}
  void firstCut() override {}
  void noIntersection() override {}
};

}  // namespace icetest
