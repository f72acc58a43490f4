// What a run asks of each ray's path, answered once per distinct path: whether the --path
// selection and the scene's selections by population let it through, which --image-layer patterns it matches, and its class (canonical
// path) for the census and the image by path. The answers are a pure function of the path, so
// each thread keeps the latest ones in a small direct-mapped memo of its own, keyed by the packed
// raw path (pathkey.h): a ray costs packing, a hash of five words and a comparison of five, and the
// outputs do not depend on which thread classified what.
#pragma once

#include <cstdint>
#include <vector>

#include "iceray/paths/path.h"
#include "iceray/paths/pathkey.h"
#include "iceray/paths/pattern.h"

namespace iceray::paths {

inline constexpr int kMaxLayers = 32;

// The fields a ray reads on its way come first: with the memo slot's raw key they fill one cache
// line; the rest is read when a block meets the class first.
struct Verdict {
  bool pass = true;           // the --path selection and those of its crystals' populations let it through
  bool reflectedOnly = false; // key.reflectedOnly()
  std::uint32_t layers = 0;   // bit k: layer k's pattern matches
  // A number naming this verdict's key among all verdicts the memos ever held (never reused, so
  // a table may remember the class it gave it); 0 for one computed afresh.
  std::uint64_t tag = 0;
  std::uint64_t slotHash = 0; // slotHash(packedKey)
  PathKey packedKey;          // keyOf(key)
  Path key;                   // the class: canonical path
  std::uint64_t keyHash = 0;  // hashOf(key)
};

class Classifier {
 public:
  // populations[k]: the selection of population k's crystals (a scene's paths key); a path passes
  // when each of its crystals, as a path of one crystal, passes its population's selection (the
  // populations beyond the list, and rays that met no crystal, pass) and the whole path passes
  // `filter`.
  Classifier(Selection filter, std::vector<Pattern> layers, std::vector<Selection> populations = {});

  // The verdict on path p (memoised per thread).
  const Verdict& classify(const Path& p) const;
  // The same, computed afresh.
  Verdict compute(const Path& p) const;

  bool filters() const;
  std::size_t layerCount() const { return layers_.size(); }

 private:
  bool populationsPass(const Path& p) const;

  Selection filter_;
  std::vector<Pattern> layers_;
  std::vector<Selection> populations_;
  std::uint64_t id_;  // tells the memos of different classifiers apart
};

}  // namespace iceray::paths
