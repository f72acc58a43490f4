#include "iceray/paths/classifier.h"

#include <algorithm>
#include <atomic>

#include "iceray/paths/symmetry.h"

namespace iceray::paths {

namespace {

std::atomic<std::uint64_t> nextClassifierId{1};
// Tags of the memos' verdicts: taken once per distinct path per thread, so the counter is rarely
// touched.
std::atomic<std::uint64_t> nextVerdictTag{1};

// 4096 entries of the last verdicts, by the packed raw path's hash: 768 KB per thread (the
// frequent paths of a display, each with up to 24 symmetric variants, fit). Each slot names the
// classifier it answers for (0: none), so classifiers used in turn on one thread keep theirs; a
// slot starts a cache line, which holds what a ray reads of it.
struct Memo {
  static constexpr std::size_t kSlots = 4096;
  struct alignas(64) Slot {
    std::uint64_t owner = 0;
    PathKey raw;
    Verdict verdict;
  };
  Slot slots[kSlots];
};

thread_local Memo memo;

}  // namespace

Classifier::Classifier(Selection filter, std::vector<Pattern> layers, std::vector<Selection> populations)
    : filter_(std::move(filter)),
      layers_(std::move(layers)),
      populations_(std::move(populations)),
      id_(nextClassifierId.fetch_add(1)) {}

bool Classifier::filters() const {
  if (!filter_.empty()) return true;
  for (const Selection& s : populations_)
    if (!s.empty()) return true;
  return false;
}

bool Classifier::populationsPass(const Path& p) const {
  int i0 = 0;
  for (int c = 0; c < p.crystals; ++c) {
    int i1 = i0;
    while (i1 < p.n && p.entry[i1] != kNextCrystal) ++i1;
    const std::uint8_t pop = p.population[std::min(c, kMaxPathCrystals - 1)];
    if (pop < populations_.size() && !populations_[pop].empty()) {
      // The crystal's faces as a path of its own; only the last crystal of a truncated path lost
      // faces.
      Path one;
      one.n = static_cast<std::uint8_t>(i1 - i0);
      one.crystals = 1;
      one.truncated = p.truncated != 0 && i1 == p.n ? 1 : 0;
      std::copy(p.entry + i0, p.entry + i1, one.entry);
      one.population[0] = pop;
      if (!populations_[pop].passes(one)) return false;
    }
    if (i1 >= p.n) break;
    i0 = i1 + 1;
  }
  return true;
}

Verdict Classifier::compute(const Path& p) const {
  Verdict v;
  v.pass = filter_.passes(p) && populationsPass(p);
  for (std::size_t k = 0; k < layers_.size(); ++k)
    if (layers_[k].excludes() ? !layers_[k].matches(p) : layers_[k].matches(p)) v.layers |= 1u << k;
  v.key = canonical(p);
  v.keyHash = hashOf(v.key);
  v.packedKey = keyOf(v.key);
  v.slotHash = slotHash(v.packedKey);
  v.reflectedOnly = v.key.reflectedOnly();
  return v;
}

const Verdict& Classifier::classify(const Path& p) const {
  const PathKey k = keyOf(p);
  Memo::Slot& s = memo.slots[slotHash(k) & (Memo::kSlots - 1)];
  if (s.owner != id_ || !(s.raw == k)) {
    s.verdict = compute(p);
    s.verdict.tag = nextVerdictTag.fetch_add(1, std::memory_order_relaxed);
    s.raw = k;
    s.owner = id_;
  }
  return s.verdict;
}

}  // namespace iceray::paths
