// The rays of a server run: histograms, the path census, images by path.
#include "iceray/server/rayrecord.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace iceray::server {

using nlohmann::json;

namespace {

// Gathers finished rays in a worker's own RayBlock and then, a block at a time, in the shared
// RayRecord, from which images, a Stokes cube and a census are made. A block remembers the slot
// number of each path it has met and asks the record only about new ones. Slots and their ray
// counts are shared under the record's mutex, while a merge fills the histograms outside it. Slots
// are numbered by first sight, so readers rank them by rays anew for each request.
constexpr std::size_t kMaxPathImages = 16;  // paths with an image of their own (the first seen)

// A face under turn r (sixths of a turn about the axis), mirror m and the swap of the ends.
int mapFace(int f, int r, bool mirror, bool flip) {
  if (f <= 2) return flip ? 3 - f : f;
  // Side faces lie in rings of six starting at 3, 13 and 23, and k is the place within the ring.
  // Face 14 with mirror, flip and r = 2: k goes 1, 5, 1 and the ring 13 becomes 23, giving 24.
  const int ring = f >= 23 ? 23 : f >= 13 ? 13 : 3;
  int k = f - ring;
  if (mirror) k = (6 - k) % 6;
  k = (k + r) % 6;
  // Swapping the ends exchanges the rings at 13 and 23; the ring at 3 maps onto itself.
  const int outRing = !flip ? ring : ring == 13 ? 23 : ring == 23 ? 13 : 3;
  return outRing + k;
}

}  // namespace

// Tries the 24 symmetric images of a path (2 flips, 2 mirrors, 6 turns) and keeps the
// lexicographically smallest, so equivalent paths get one key. Both 5-7 and 7-5 fold to 3-5, the
// second by way of the mirror.
PathKey foldedPath(const int* faces, int n) {
  PathKey best;
  if (n <= 0) return best;
  // Too long to store: only the length is set, one past the maximum, which pathName writes as
  // "longer".
  if (n > kMaxPathFaces) {
    best.n = kMaxPathFaces + 1;
    return best;
  }
  bool first = true;
  PathKey k;
  k.n = static_cast<std::uint8_t>(n);
  for (int flip = 0; flip < 2; ++flip)
    for (int mirror = 0; mirror < 2; ++mirror)
      for (int r = 0; r < 6; ++r) {
        for (int i = 0; i < n; ++i) k.f[i] = static_cast<std::uint8_t>(mapFace(faces[i], r, mirror != 0, flip != 0));
        if (first || std::lexicographical_compare(k.f, k.f + n, best.f, best.f + n)) best = k, first = false;
      }
  return best;
}

std::string pathName(const PathKey& k) {
  if (k.n == 0) return "unrecorded";
  if (k.n > kMaxPathFaces) return "longer";
  std::string s;
  for (int i = 0; i < k.n; ++i) s += (i ? "-" : "") + std::to_string(k.f[i]);
  return s;
}

std::size_t RayBlock::Hash::operator()(const PathKey& k) const {
  std::size_t h = k.n;
  // The second bound is needed because n may be one past the stored faces.
  for (int i = 0; i < k.n && i < kMaxPathFaces; ++i) h = h * 131 + k.f[i];
  return h;
}

void RayBlock::add(RayRecord& record, const float d[3], const PathKey& p) {
  auto it = known_.find(p);
  if (it == known_.end()) {
    it = known_.emplace(p, record.slotOf(p)).first;
    // Slot numbers are the record's, shared by all blocks, so a new one may lie well beyond this
    // block's counts; the gap is filled with zeros.
    if (counts_.size() <= it->second) counts_.resize(it->second + 1, 0);
  }
  put(record, d, it->second);
}

void RayBlock::addFaces(RayRecord& record, const float d[3], const std::int8_t* faces, int n) {
  PathKey raw;
  // The length is capped before the cast, so a long path cannot wrap to a short one in eight bits.
  raw.n = static_cast<std::uint8_t>(std::min(n, kMaxPathFaces + 1));
  for (int i = 0; i < std::min(n, kMaxPathFaces); ++i) raw.f[i] = static_cast<std::uint8_t>(faces[i]);
  auto it = raw_.find(raw);
  if (it == raw_.end()) {
    int f[kMaxPathFaces];
    for (int i = 0; i < std::min(n, kMaxPathFaces); ++i) f[i] = faces[i];
    // Folding is done once per raw path and block, then raw_ answers. For n above the maximum
    // foldedPath returns before reading f, so the short array is enough.
    const PathKey folded = foldedPath(f, n);
    auto k = known_.find(folded);
    if (k == known_.end()) {
      k = known_.emplace(folded, record.slotOf(folded)).first;
      if (counts_.size() <= k->second) counts_.resize(k->second + 1, 0);
    }
    it = raw_.emplace(raw, k->second).first;
  }
  put(record, d, it->second);
}

void RayBlock::put(RayRecord& record, const float d[3], std::size_t slot, const Stokes& st, float nm) {
  if (hits_ == bins_.size()) return;  // the block is full: the caller sized it for its rays
  // The bin, Stokes vector, wavelength and slot of one ray share the index hits_, which moves on
  // only after all are written.
  bins_[hits_] = record.sky_.binOf(d);
  stokes_[hits_] = st;
  nm_[hits_] = nm;
  slots_[hits_] = static_cast<std::int32_t>(slot);
  ++counts_[slot];
  ++hits_;
}

std::size_t RayRecord::slotOf(const std::string& name) {
  std::lock_guard lock(m_);
  auto it = slotIndex_.find(name);
  if (it != slotIndex_.end()) return it->second;
  // Faces of the path (its first crystal's and the others'): the numbers in its name.
  int faces = 0;
  // A run of digits counts once, at its first digit: "3-16-1" gives 3.
  bool digit = false;
  for (char c : name) {
    if (c >= '0' && c <= '9') {
      faces += digit ? 0 : 1;
      digit = true;
    } else {
      digit = false;
    }
  }
  slots_.push_back({name, faces, 0, nullptr});
  // The size is tested after the push, so the sixteenth slot still gets its own histogram.
  if (paths_ && slots_.size() <= kMaxPathImages) slots_.back().sky = std::make_unique<SkyHistogram>(2);
  slotIndex_.emplace(name, slots_.size() - 1);
  return slots_.size() - 1;
}

void RayRecord::add(RayBlock& b, std::uint64_t traced) {
  merge(b);
  addTraced(traced);
}

void RayRecord::merge(RayBlock& b) {
  // Histogram pointers are copied under the lock and used after it. They stay valid when slots_
  // grows, since each histogram is a heap object of its own that does not move with its slot.
  std::vector<SkyHistogram*> pathSky(b.counts_.size(), nullptr);
  {
    std::lock_guard lock(m_);
    for (std::size_t i = 0; i < b.counts_.size(); ++i) {
      slots_[i].rays += b.counts_[i];
      b.counts_[i] = 0;
      pathSky[i] = slots_[i].sky.get();
    }
  }
  // Workers may be in this loop at the same time, so the histograms' add must bear concurrent
  // calls.
  for (std::size_t i = 0; i < b.hits_; ++i) {
    sky_.add(b.bins_[i]);
    if (stokes_) stokes_->add(b.bins_[i], b.stokes_[i]);
    if (colour_) colour_->add(b.bins_[i], b.nm_[i]);
    if (SkyHistogram* p = pathSky[static_cast<std::size_t>(b.slots_[i])]) {
      // A path's histogram is coarser, one bin for 2 by 2 of the full sky: column 7, row 5 goes to
      // column 3, row 2.
      const std::int32_t col = b.bins_[i] % sky_.columns(), row = b.bins_[i] / sky_.columns();
      p->add(row / 2 * p->columns() + col / 2);
    }
  }
  b.hits_ = 0;
}

// The caller must hold m_. Equal counts are ordered by name, so the ranking does not depend on
// which worker met a path first.
std::vector<std::size_t> RayRecord::rankedSlots() const {
  std::vector<std::size_t> order(slots_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (slots_[a].rays != slots_[b].rays) return slots_[a].rays > slots_[b].rays;
    return slots_[a].name < slots_[b].name;
  });
  return order;
}

std::optional<Png> RayRecord::image(const ImageRequest& r, double sunElevation, std::string* error) const {
  const double rays = static_cast<double>(traced());
  if (!r.paths) return developPng({{&sky_, {1, 1, 1}, colour_.get()}}, rays, sunElevation, r, error);
  if (!paths_) {
    *error = "this run records no paths: start it with \"image\": {\"paths\": true}";
    return std::nullopt;
  }
  // Colours by the census rank of the imaged paths (the page's table shows the same).
  static const float palette[][3] = {{1.0f, 0.35f, 0.25f}, {0.3f, 0.6f, 1.0f}, {0.35f, 1.0f, 0.4f}, {1.0f, 0.85f, 0.2f},
                                     {0.9f, 0.4f, 1.0f},   {0.2f, 1.0f, 0.95f}, {1.0f, 0.6f, 0.1f}, {0.7f, 0.7f, 0.7f}};
  std::vector<Layer> layers;
  // Held until the image is developed, as the layers point into the slots; merges wait meanwhile.
  std::lock_guard lock(m_);
  const std::vector<std::size_t> order = rankedSlots();
  for (std::size_t rank = 0; rank < order.size(); ++rank) {
    const PathSlot& slot = slots_[order[rank]];
    if (!slot.sky) continue;
    const std::string& name = slot.name;
    if (!r.only.empty() && std::find(r.only.begin(), r.only.end(), name) == r.only.end()) continue;
    // Rank counts paths that are filtered out or have no image too, so a path keeps its census
    // colour whatever is selected. From the eighth on they share the last colour.
    const float* c = palette[std::min<std::size_t>(rank, 7)];
    layers.push_back({slot.sky.get(), {c[0], c[1], c[2]}});
  }
  return developPng(layers, rays, sunElevation, r, error);
}

std::optional<std::vector<std::uint8_t>> RayRecord::fits(const ImageRequest& r, double sunElevation,
                                                         const films::StokesRunFacts& facts, std::string* error) const {
  if (!stokes_) {
    *error = "this run records no polarisation: start it with \"image\": {\"polarisation\": \"carried\"} (or \"physical\")";
    return std::nullopt;
  }
  return stokesCube(sky_, *stokes_, facts, static_cast<double>(traced()), sunElevation, r, error);
}

std::string RayRecord::censusJson(std::size_t limit) const {
  std::lock_guard lock(m_);
  // Workers merge a block before adding it to the traced total, so counted can run ahead during a
  // run. The min below then gives 0 abandoned instead of a wrapped unsigned difference.
  const std::uint64_t traced = this->traced();
  json paths = json::array();
  std::uint64_t counted = 0, others = 0;
  const std::vector<std::size_t> order = rankedSlots();
  for (std::size_t i : order) {
    const PathSlot& slot = slots_[i];
    counted += slot.rays;
    // With 40 paths and a limit of 10, the 30 lowest ranked are only summed into others; a limit
    // of 0 sums them all.
    if (paths.size() >= limit) {
      others += slot.rays;
      continue;
    }
    paths.push_back({{"path", slot.name},
                     {"faces", slot.faces},
                     {"rays", slot.rays},
                     {"share", traced > 0 ? static_cast<double>(slot.rays) / static_cast<double>(traced) : 0.0},
                     {"imaged", slot.sky != nullptr}});
  }
  // Rays that left no record (abandoned in the crystal), and the paths beyond the limit summed.
  const json out = {{"rays", traced},
                    {"abandoned", traced - std::min(traced, counted)},
                    {"pathCount", order.size()},
                    {"others", others},
                    {"otherPaths", order.size() - paths.size()},
                    {"paths", paths}};
  return out.dump();
}

}  // namespace iceray::server
