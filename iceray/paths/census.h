// The census of ray paths: for every path class (canonical path, symmetry.h) the rays it holds,
// the share of them reflected only (outer reflections, no refraction), and the mean and range of
// their exit deviation from the sun. Each block of a run counts its rays in a CensusBlock; the
// blocks are merged into the run's Census in block order. The census holds at most kMaxClasses
// classes: a class first met when it is full is counted as "other", so its memory is bounded and,
// the merge being in block order with integer sums, its bytes do not depend on the thread count.
// The report lists the classes by their rays (share of the light: every ray carries the same
// power), as CSV or JSON.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "iceray/paths/notation.h"
#include "iceray/paths/path.h"
#include "iceray/paths/pathkey.h"

namespace iceray::paths {

struct ClassStats {
  std::int64_t rays = 0, reflectedOnly = 0;
  std::int64_t deviationSum = 0;  // micro-degrees: an integer sum, the same in any order
  std::int32_t minDeviation = std::numeric_limits<std::int32_t>::max();  // micro-degrees
  std::int32_t maxDeviation = std::numeric_limits<std::int32_t>::min();

  void add(std::int32_t deviation, bool reflected) {
    ++rays;
    reflectedOnly += reflected ? 1 : 0;
    deviationSum += deviation;
    if (deviation < minDeviation) minDeviation = deviation;
    if (deviation > maxDeviation) maxDeviation = deviation;
  }
  void merge(const ClassStats& o) {
    rays += o.rays;
    reflectedOnly += o.reflectedOnly;
    deviationSum += o.deviationSum;
    if (o.minDeviation < minDeviation) minDeviation = o.minDeviation;
    if (o.maxDeviation > maxDeviation) maxDeviation = o.maxDeviation;
  }
};

// The deviation of a ray of final direction d from the sunlight's direction sun (both unit
// vectors), in micro-degrees.
std::int32_t deviationMicroDegrees(const float d[3], const float sun[3]);

// A table of classes keyed by canonical path, with a slot index of fixed size: no allocation once
// its entries have grown to the number of classes it meets. Keys are compared packed (pathkey.h);
// `hash` only places them in the slots, so any hash of the key will do (the same for each key).
class ClassTable {
 public:
  struct Entry {
    Path key;
    ClassStats stats;
  };
  explicit ClassTable(std::size_t maxEntries);

  // The entry of key, added if there is room; -1 when the table is full.
  std::int32_t find(const Path& key, std::uint64_t hash) { return find(keyOf(key), hash); }
  std::int32_t insert(const Path& key, std::uint64_t hash) { return insert(keyOf(key), key, hash); }
  // The same with the key packed already (packed == keyOf(key)).
  std::int32_t find(const PathKey& packed, std::uint64_t hash) const;
  std::int32_t insert(const PathKey& packed, const Path& key, std::uint64_t hash);
  const std::vector<Entry>& entries() const { return entries_; }
  std::vector<Entry>& entries() { return entries_; }
  std::size_t maxEntries() const { return max_; }
  void clear();

 private:
  std::size_t max_;
  std::vector<Entry> entries_;
  std::vector<std::int32_t> slots_;  // a power of two, at least twice max_
  std::vector<std::uint64_t> hashes_;
  std::vector<PathKey> packed_;      // keyOf(entries_[i].key)
};

// One block's classes (a block has at most 4096 rays; the sequential run merges every 4096 rays).
// A caller that names each key by a tag of its own (a number never reused for another key, as the
// classifier's verdicts carry) finds the class of a recent tag in a small direct-mapped cache,
// without probing the table.
class CensusBlock {
 public:
  static constexpr std::size_t kMaxRays = 4096;
  CensusBlock() : table_(kMaxRays) {}
  // Counts a ray of canonical path key; returns the class's index in the block.
  std::int32_t add(const Path& key, std::uint64_t hash, std::int32_t deviation, bool reflected) {
    return count(table_.insert(key, hash), deviation, reflected);
  }
  std::int32_t add(std::uint64_t tag, const PathKey& packed, const Path& key, std::uint64_t hash, std::int32_t deviation,
                   bool reflected) {
    return count(classOf(tag, packed, key, hash), deviation, reflected);
  }
  // The class index of key without counting a ray (added with no rays if new).
  std::int32_t classOf(const Path& key, std::uint64_t hash) { return table_.insert(key, hash); }
  // The same for the key of `tag` (0: none; packed == keyOf(key)).
  std::int32_t classOf(std::uint64_t tag, const PathKey& packed, const Path& key, std::uint64_t hash) {
    Recent& r = recent_[tag & (kRecent - 1)];
    if (tag != 0 && r.tag == tag) return r.index;
    const std::int32_t i = table_.insert(packed, key, hash);
    if (tag != 0) r = {tag, i};
    return i;
  }
  const std::vector<ClassTable::Entry>& entries() const { return table_.entries(); }
  std::int64_t rays() const { return rays_; }
  void clear() {
    table_.clear();
    recent_.fill({});
    rays_ = 0;
  }

 private:
  std::int32_t count(std::int32_t i, std::int32_t deviation, bool reflected) {
    table_.entries()[static_cast<std::size_t>(i)].stats.add(deviation, reflected);
    ++rays_;
    return i;
  }
  static constexpr std::size_t kRecent = 256;
  struct Recent {
    std::uint64_t tag = 0;
    std::int32_t index = 0;
  };
  ClassTable table_;
  std::array<Recent, kRecent> recent_{};
  std::int64_t rays_ = 0;
};

class Census {
 public:
  static constexpr std::size_t kMaxClasses = 4096;
  Census() : table_(kMaxClasses) {}

  // Adds a block (blocks in block order); remap[i] is then the run's class of the block's class i,
  // -1 for "other".
  void merge(const CensusBlock& b, std::vector<std::int32_t>& remap);

  struct Row {
    Path key;
    ClassStats stats;
  };
  // The classes with rays, by rays (then by path text), and "other".
  std::vector<Row> rows() const;
  const ClassStats& other() const { return other_; }
  std::int64_t rays() const { return rays_; }
  const std::vector<ClassTable::Entry>& classes() const { return table_.entries(); }

  // The report: `region` describes where the rays were counted (for the JSON; "sky" for all).
  std::string csv(const PopulationNames& names) const;
  std::string json(const PopulationNames& names, const std::string& region) const;

 private:
  ClassTable table_;
  ClassStats other_;
  std::int64_t rays_ = 0;
};

}  // namespace iceray::paths
