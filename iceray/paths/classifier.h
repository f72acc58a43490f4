// What a run asks of each ray's path, answered once per distinct path: whether the --path
// selection lets it through, which --image-layer patterns it matches, and its class (canonical
// path) for the census and the image by path. The answers are a pure function of the path, so
// each thread keeps the latest ones in a small direct-mapped memo of its own: a ray costs a hash
// and a comparison, and the outputs do not depend on which thread classified what.
#pragma once

#include <cstdint>
#include <vector>

#include "iceray/paths/path.h"
#include "iceray/paths/pattern.h"

namespace iceray::paths {

inline constexpr int kMaxLayers = 32;

struct Verdict {
  bool pass = true;           // the --path selection lets the ray through
  std::uint32_t layers = 0;   // bit k: layer k's pattern matches
  Path key;                   // the class: canonical path
  std::uint64_t keyHash = 0;  // hashOf(key)
};

class Classifier {
 public:
  Classifier(Selection filter, std::vector<Pattern> layers);

  // The verdict on path p (memoised per thread).
  const Verdict& classify(const Path& p) const;
  // The same, computed afresh.
  Verdict compute(const Path& p) const;

  bool filters() const { return !filter_.empty(); }
  std::size_t layerCount() const { return layers_.size(); }

 private:
  Selection filter_;
  std::vector<Pattern> layers_;
  std::uint64_t id_;  // tells the memos of different classifiers apart
};

}  // namespace iceray::paths
