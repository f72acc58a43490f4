// What a server run keeps of its rays, whichever backend traces them: the direction histogram
// (skyhistogram.h) and the census of ray paths, each path with an image of its own when the run
// records paths. Tracing threads fill a RayBlock (fixed arrays, reused) and add it whole; other
// threads develop images, the FITS cube and the census JSON from the rays so far at any time.
// Paths are face sequences (1, 2 the basal faces, 3 to 8 the prism faces, 13 to 18 and 23 to 28
// the caps' faces) folded by the hexagonal crystal's 24 symmetries to the smallest sequence.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "iceray/server/backend.h"
#include "iceray/server/skycolour.h"
#include "iceray/server/skyhistogram.h"
#include "iceray/server/skystokes.h"

namespace iceray::server {

inline constexpr int kMaxPathFaces = 14;  // longer paths are counted together as "longer"

struct PathKey {
  std::uint8_t n = 0;  // faces; kMaxPathFaces + 1: a longer path; 0: not known (no face record)
  std::uint8_t f[kMaxPathFaces] = {};
  bool operator==(const PathKey&) const = default;
};

// The key of a face sequence, folded by the crystal's symmetries.
PathKey foldedPath(const int* faces, int n);
std::string pathName(const PathKey& k);

class RayRecord;

// One block's rays on their way into a RayRecord: fixed arrays, no allocation once warm.
class RayBlock {
 public:
  explicit RayBlock(std::size_t capacity) : bins_(capacity), slots_(capacity), stokes_(capacity), nm_(capacity) {}
  // A ray that left the crystals along unit direction d with path p.
  void add(RayRecord& record, const float d[3], const PathKey& p);
  // The same with the faces as the walk met them: folded once per distinct sequence, not per ray.
  void addFaces(RayRecord& record, const float d[3], const std::int8_t* faces, int n);
  // A ray of the path class `hash`, named nameOf() the first time this block's worker meets it,
  // with its Stokes vector in the frame of skyFrame and its wavelength (nm) in a spectral run (for
  // a record that keeps them).
  template <class NameOf>
  void addClass(RayRecord& record, const float d[3], std::uint64_t hash, NameOf&& nameOf, const Stokes& st, float nm);

 private:
  friend class RayRecord;
  std::vector<std::int32_t> bins_, slots_;
  std::size_t hits_ = 0;
  struct Hash {
    std::size_t operator()(const PathKey& k) const;
  };
  std::unordered_map<PathKey, std::size_t, Hash> known_;  // folded key -> slot
  std::unordered_map<PathKey, std::size_t, Hash> raw_;    // unfolded key -> slot
  std::unordered_map<std::uint64_t, std::size_t> classes_;  // class hash -> slot
  void put(RayRecord& record, const float d[3], std::size_t slot, const Stokes& st = {}, float nm = 0.0f);
  std::vector<std::uint64_t> counts_;
  std::vector<Stokes> stokes_;
  std::vector<float> nm_;
};

class RayRecord {
 public:
  // paths: an image of each of the first paths; stokes: the rays' Stokes vectors by direction;
  // spectral: the rays' colours by direction (the run's image then in colour).
  RayRecord(bool paths, bool stokes, bool spectral = false)
      : paths_(paths), sky_(4), stokes_(stokes ? std::make_unique<SkyStokes>(sky_) : nullptr),
        colour_(spectral ? std::make_unique<SkyColour>(sky_) : nullptr) {}
  // Adds the block's rays, and `traced` to the rays traced (those that left nothing included).
  void add(RayBlock& b, std::uint64_t traced);
  // The same in two steps, for a film (the film's merge adds the rays, the run counts them).
  void merge(RayBlock& b);
  void addTraced(std::uint64_t traced) { traced_.fetch_add(traced); }
  std::uint64_t traced() const { return traced_.load(); }

  std::optional<Png> image(const ImageRequest& r, double sunElevation, std::string* error) const;
  // Whether the record keeps the rays' Stokes vectors (the film measures them only then).
  bool keepsStokes() const { return stokes_ != nullptr; }
  // The Stokes cube, or nullopt with *error when the record keeps no Stokes vectors.
  std::optional<std::vector<std::uint8_t>> fits(const ImageRequest& r, double sunElevation,
                                                const films::StokesRunFacts& facts, std::string* error) const;
  std::string censusJson(std::size_t limit) const;

 private:
  friend class RayBlock;
  struct PathSlot {
    std::string name;
    int faces = 0;
    std::uint64_t rays = 0;
    std::unique_ptr<SkyHistogram> sky;  // with paths recorded, for the first kMaxPathImages
  };
  std::size_t slotOf(const PathKey& k) { return slotOf(pathName(k)); }
  std::size_t slotOf(const std::string& name);
  std::vector<std::size_t> rankedSlots() const;  // m_ held

  const bool paths_;
  SkyHistogram sky_;
  const std::unique_ptr<SkyStokes> stokes_;
  const std::unique_ptr<SkyColour> colour_;
  std::atomic<std::uint64_t> traced_{0};
  mutable std::mutex m_;
  std::deque<PathSlot> slots_;
  std::unordered_map<std::string, std::size_t> slotIndex_;
};

template <class NameOf>
void RayBlock::addClass(RayRecord& record, const float d[3], std::uint64_t hash, NameOf&& nameOf, const Stokes& st, float nm) {
  auto it = classes_.find(hash);
  if (it == classes_.end()) {
    it = classes_.emplace(hash, record.slotOf(nameOf())).first;
    if (counts_.size() <= it->second) counts_.resize(it->second + 1, 0);
  }
  put(record, d, it->second, st, nm);
}

}  // namespace iceray::server
