/*
 * Counts rays by path class and prints the result as CSV or JSON. A ClassTable finds a class by
 * linear probing: slots hold indices into three parallel vectors for entries, hashes and packed
 * keys. Census::merge folds a block's classes into the run's table and sends what finds no room to
 * one shared remainder. The reports take their order from rows() and their numbers from figuresOf,
 * which divides by the run's total, remainder included.
 */
#include "iceray/paths/census.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "platform/elementary.h"

namespace iceray::paths {

// The clamp keeps the cosine in the domain of acos when rounding carries the dot product of two
// unit vectors just past 1 or -1.
std::int32_t deviationMicroDegrees(const float d[3], const float sun[3]) {
  // Single precision in the written order and the project's acos: the same bits on every machine.
  const float c = std::clamp(d[0] * sun[0] + d[1] * sun[1] + d[2] * sun[2], -1.0f, 1.0f);
  // Adding 0.5 before the cast rounds to nearest, which is right only because an angle from acos
  // is never negative. The largest result, about 180 million, fits 32 bits.
  return static_cast<std::int32_t>(static_cast<double>(platform::facos(c)) * (180.0e6 / std::numbers::pi) + 0.5);
}

// At most half the slots are ever taken (4096 entries get 8192 slots), so every probe meets an
// empty slot and ends. The power of two lets a mask replace the modulo.
ClassTable::ClassTable(std::size_t maxEntries)
    : max_(maxEntries), slots_(std::bit_ceil(2 * maxEntries), -1), hashes_() {
  entries_.reserve(std::min<std::size_t>(maxEntries, 256));
  hashes_.reserve(entries_.capacity());
  packed_.reserve(entries_.capacity());
}

// The hash is compared first as the cheap test; the packed key decides, since different keys may
// share a hash.
std::int32_t ClassTable::find(const PathKey& packed, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
    const std::int32_t i = slots_[s];
    if (i < 0) return -1;
    if (hashes_[static_cast<std::size_t>(i)] == hash && packed_[static_cast<std::size_t>(i)] == packed) return i;
  }
}

std::int32_t ClassTable::insert(const PathKey& packed, const Path& key, std::uint64_t hash) {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
    const std::int32_t i = slots_[s];
    if (i < 0) {
      // Room is checked only once the probe has reached an empty slot, so a full table still finds
      // the keys it holds and refuses new ones only.
      if (entries_.size() >= max_) return -1;
      // The new entry's index is the size before the push; the three vectors must grow together,
      // as one index serves them all.
      slots_[s] = static_cast<std::int32_t>(entries_.size());
      entries_.push_back({key, {}});
      hashes_.push_back(hash);
      packed_.push_back(packed);
      return slots_[s];
    }
    if (hashes_[static_cast<std::size_t>(i)] == hash && packed_[static_cast<std::size_t>(i)] == packed) return i;
  }
}

void ClassTable::clear() {
  // Each pass empties slots from a hash's home to the next empty one. A slot found empty already
  // had the rest of its run emptied too, so no entry's slot is left behind. The hashes must
  // outlive this loop.
  const std::size_t mask = slots_.size() - 1;
  // Only the slots in use are reset: a block's table is cleared once per block.
  for (const std::uint64_t h : hashes_)
    for (std::size_t s = h & mask; slots_[s] >= 0; s = (s + 1) & mask) slots_[s] = -1;
  entries_.clear();
  hashes_.clear();
  packed_.clear();
}

void Census::merge(const CensusBlock& b, std::vector<std::int32_t>& remap) {
  remap.resize(b.entries().size());
  for (std::size_t i = 0; i < b.entries().size(); ++i) {
    const ClassTable::Entry& e = b.entries()[i];
    // The hash is computed afresh because a block may have been filled under another one, while
    // this table needs the same hash for a key every time.
    const PathKey packed = keyOf(e.key);
    const std::int32_t k = table_.insert(packed, e.key, slotHash(packed));
    remap[i] = k;
    if (k < 0) {
      other_.merge(e.stats);
    } else {
      table_.entries()[static_cast<std::size_t>(k)].stats.merge(e.stats);
    }
  }
  // Rays counted under the remainder are included, so the shares of all rows and the remainder add
  // up to 1 but for rounding.
  rays_ += b.rays();
}

std::vector<Census::Row> Census::rows() const {
  struct Keyed {
    Row row;
    std::string text;
  };
  // The text is built once per class here rather than at every comparison of the sort.
  std::vector<Keyed> keyed;
  for (const ClassTable::Entry& e : table_.entries())
    if (e.stats.rays > 0) keyed.push_back({{e.key, e.stats}, toString(e.key)});
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.row.stats.rays != b.row.stats.rays) return a.row.stats.rays > b.row.stats.rays;
    if (a.text != b.text) return a.text < b.text;
    // Paths with equal faces but different populations are separate classes with the same text, so
    // the populations break the tie.
    return std::lexicographical_compare(a.row.key.population, a.row.key.population + kMaxPathCrystals,
                                        b.row.key.population, b.row.key.population + kMaxPathCrystals);
  });
  std::vector<Row> rows;
  rows.reserve(keyed.size());
  for (const Keyed& k : keyed) rows.push_back(k.row);
  return rows;
}

namespace {

std::string fixed(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

// A JSON string's characters: quotes, backslashes and control characters escaped.
std::string jsonEscaped(const std::string& s) {
  std::string o;
  for (const char ch : s) {
    if (ch == '"' || ch == '\\') {
      o += '\\';
      o += ch;
    } else if (static_cast<unsigned char>(ch) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(ch));
      o += buf;
    } else {
      o += ch;
    }
  }
  return o;
}

struct Figures {
  std::string share, reflected, mean, min, max;
};

Figures figuresOf(const ClassStats& s, std::int64_t total) {
  Figures f;
  f.share = fixed(total > 0 ? double(s.rays) / double(total) : 0.0, 6);
  f.reflected = fixed(s.rays > 0 ? double(s.reflectedOnly) / double(s.rays) : 0.0, 6);
  // Without rays the minimum and maximum still hold their integer limits, so these texts stay
  // empty.
  if (s.rays > 0) {
    // Micro-degrees become degrees: two rays at 22 and 46 degrees sum to 68000000 and give 34.000.
    f.mean = fixed(double(s.deviationSum) / double(s.rays) * 1e-6, 3);
    f.min = fixed(s.minDeviation * 1e-6, 3);
    f.max = fixed(s.maxDeviation * 1e-6, 3);
  }
  return f;
}

}  // namespace

std::string Census::csv(const PopulationNames& names) const {
  std::string out = "rank,path,population,rays,share,reflected_only,mean_deviation,min_deviation,max_deviation\n";
  int rank = 0;
  for (const Row& r : rows()) {
    const Figures f = figuresOf(r.stats, rays_);
    out += cat({std::to_string(++rank), ",", toString(r.key), ",", populationsOf(r.key, names), ",",
                std::to_string(r.stats.rays), ",", f.share, ",", f.reflected, ",", f.mean, ",", f.min, ",", f.max, "\n"});
  }
  // The remainder's row is written even when it holds no rays, with rank and population left
  // empty.
  const Figures f = figuresOf(other_, rays_);
  out += cat({",other,,", std::to_string(other_.rays), ",", f.share, ",", f.reflected, ",", f.mean, ",", f.min, ",",
              f.max, "\n"});
  return out;
}

// The region goes into the output as it stands, so it must already be a JSON value, with its
// quotes if it is a string.
std::string Census::json(const PopulationNames& names, const std::string& region) const {
  auto stats = [&](const ClassStats& s) {
    const Figures f = figuresOf(s, rays_);
    std::string o = cat({"\"rays\": ", std::to_string(s.rays), ", \"share\": ", f.share, ", \"reflected_only\": ", f.reflected});
    if (s.rays > 0)
      o += cat({", \"mean_deviation\": ", f.mean, ", \"min_deviation\": ", f.min, ", \"max_deviation\": ", f.max});
    return o;
  };
  std::string out = cat({"{\n  \"rays\": ", std::to_string(rays_), ",\n  \"region\": ", region, ",\n  \"class_cap\": ",
                         std::to_string(kMaxClasses), ",\n  \"classes\": ["});
  bool first = true;
  for (const Row& r : rows()) {
    out += first ? "\n" : ",\n";
    first = false;
    out += cat({"    {\"path\": \"", toString(r.key), "\", \"population\": \"", jsonEscaped(populationsOf(r.key, names)),
                "\", ", stats(r.stats), "}"});
  }
  out += cat({"\n  ],\n  \"other\": {", stats(other_), "}\n}\n"});
  return out;
}

}  // namespace iceray::paths
