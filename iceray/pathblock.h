// What the path outputs record of one block of rays (or of 4096 rays of the sequential run): the
// block's census of classes, the sky-image hits of each --image-layer, and the hits of the image
// by path with their block-local class. Merged into the run's outputs in block order
// (pathoutputs.h). Reused block after block: no allocation once its vectors have grown.
#pragma once

#include <cstdint>
#include <vector>

#include "iceray/paths/census.h"
#include "iceray/render/skyimage.h"

namespace iceray {

struct PathBlock {
  struct ClassHit {
    std::int32_t cls;  // index into census's entries
    std::int32_t pixel;
  };
  paths::CensusBlock census;
  std::vector<render::ImageBlock> layers;
  std::vector<ClassHit> pathHits;
  std::int32_t rays = 0;  // rays recorded (the sequential run merges every 4096)

  void clear() {
    census.clear();
    for (render::ImageBlock& b : layers) b.clear();
    pathHits.clear();
    rays = 0;
  }
};

}  // namespace iceray
