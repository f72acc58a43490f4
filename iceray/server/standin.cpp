// The stand-in engine: its scene keys, its tracer and its outputs.
#include "iceray/server/standin.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "iceray/scene/sceneread.h"
#include "iceray/server/rayrecord.h"

namespace iceray::server {

using nlohmann::json;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
// A block is the unit of work a thread claims and also the unit of the random streams, since each
// block seeds its own generator. Changing this size therefore changes which rays a given seed
// produces.
constexpr std::uint64_t kBlockRays = 65536;
// The entry face takes the first of these places, so a ray that enters gets at most 11 faces from
// inside before it is given up.
constexpr int kMaxEvents = 12;  // face events before a ray is abandoned

enum class Preset { Random, Plate, Column, Parry, Lowitz };

// Weights are relative and need not add up to 1; StandInRun normalises them. ratio is diameter
// over length, so values above 1 are flat crystals and values below 1 long ones.
struct Population {
  double weight = 1.0, ratio = 1.0, tilt = 1.0;  // tilt: degrees
  Preset preset = Preset::Random;
};

// The checked form of the scene that the tracer reads. The initial values double as the defaults:
// readScene passes them as fallbacks, so an absent key leaves them as they are.
struct Scene {
  std::uint64_t rays = 1000000, seed = 0;
  double sunElevation = 20.0, sunDiameter = 0.5, index = 1.31;
  std::vector<Population> populations;
};

// Thrown by the reading helpers below with the key path in its message. It does not derive from
// std::exception; prepare catches it by this type and turns it into a SceneError.
struct Fail {
  std::string message;
};

// The keys of a table: unknown ones are refused with the allowed list and the nearest.
void checkKeys(const json& t, const std::string& path, std::initializer_list<const char*> allowed) {
  for (const auto& item : t.items()) {
    const std::string key = item.key();  // a name, not a binding: the lambda below captures it
    if (std::find_if(allowed.begin(), allowed.end(), [&](const char* a) { return key == a; }) != allowed.end()) continue;
    std::string nearest, list;
    // Only a distance below 3 earns a suggestion; otherwise the message gives the allowed list
    // alone. On a tie the key listed first wins, because the comparison below is strict.
    std::size_t best = 3;
    for (const char* a : allowed) {
      list += (list.empty() ? "" : ", ") + std::string(a);
      const std::size_t d = scene::editDistance(key, a);
      if (d < best) best = d, nearest = a;
    }
    const std::string at = path.empty() ? key : path + "." + key;
    throw Fail{at + ": unknown key; " + (nearest.empty() ? "" : "did you mean " + nearest + "? ") + "allowed here: " + list};
  }
}

// The pointer refers into t, so it holds only while t lives unchanged. Null means the key is
// absent; a key present with the value null still gives a pointer, and then fails the caller's
// type check.
const json* member(const json& t, const char* key) {
  auto it = t.find(key);
  return it == t.end() ? nullptr : &*it;
}

std::string join(const std::string& path, const char* key) { return path.empty() ? key : path + "." + key; }

// An absent key gives the fallback, which is not checked against the range. Both ends of the range
// are allowed, and the message text in range has to be kept in step with lo and hi by the caller.
double number(const json& t, const std::string& path, const char* key, double fallback, double lo, double hi,
              const char* range) {
  const json* v = member(t, key);
  if (v == nullptr) return fallback;
  if (!v->is_number()) throw Fail{join(path, key) + ": a number expected"};
  const double x = v->get<double>();
  // Written as a negated conjunction so that a NaN, for which both comparisons are false, would be
  // refused too.
  if (!(x >= lo && x <= hi)) throw Fail{join(path, key) + ": " + range};
  return x;
}

// A missing table reads as an empty one, so callers look up its keys without a special case and
// get the defaults. The empty object is static because a reference to it is returned.
const json& table(const json& t, const std::string& path, const char* key) {
  static const json empty = json::object();
  const json* v = member(t, key);
  if (v == nullptr) return empty;
  if (!v->is_object()) throw Fail{join(path, key) + ": a table expected"};
  return *v;
}

// Checks the whole scene before any ray is traced and throws Fail at the first problem. Each table
// goes through checkKeys before its values are read, so a misspelt key is reported instead of
// silently leaving a default in force.
Scene readScene(const json& j, std::uint64_t maxRays) {
  if (!j.is_object()) throw Fail{"scene: a table of keys expected"};
  checkKeys(j, "", {"title", "rays", "seed", "sun", "light", "scattering", "population", "view"});
  Scene s;
  // Only the type matters here: the text is not copied into Scene, but stays in the JSON that the
  // run keeps for sceneToml.
  if (const json* t = member(j, "title"); t && !t->is_string()) throw Fail{"title: a string expected"};
  if (const json* r = member(j, "rays")) {
    if (!r->is_number_integer() || r->get<std::int64_t>() < 1) throw Fail{"rays: a whole number of at least 1"};
    s.rays = r->get<std::uint64_t>();
    // The limit is the caller's, not the scene's, so the same scene can be accepted with one
    // maxRays and refused with another.
    if (s.rays > maxRays) throw Fail{"rays: at most " + std::to_string(maxRays) + " in this server (--max-rays)"};
  }
  if (const json* r = member(j, "seed")) {
    if (!r->is_number_integer() || r->get<std::int64_t>() < 0) throw Fail{"seed: a whole number of at least 0"};
    s.seed = r->get<std::uint64_t>();
  }
  const json& sun = table(j, "", "sun");
  checkKeys(sun, "sun", {"elevation", "diameter"});
  s.sunElevation = number(sun, "sun", "elevation", s.sunElevation, -90, 90, "degrees from -90 to 90");
  s.sunDiameter = number(sun, "sun", "diameter", s.sunDiameter, 0, 10, "degrees from 0 to 10");
  const json& light = table(j, "", "light");
  checkKeys(light, "light", {"index", "spectrum", "wavelengths"});
  // Presence alone refuses the scene, whatever the value, since the tracer has a single refractive
  // index for all rays.
  if (member(light, "spectrum") || member(light, "wavelengths"))
    throw Fail{"light: spectrum and wavelengths need the scene engine; this server's stand-in traces one index"};
  s.index = number(light, "light", "index", s.index, 1.0, 3.0, "an index from 1 to 3");
  const json& scattering = table(j, "", "scattering");
  checkKeys(scattering, "scattering", {"crystals", "tau"});
  if (member(scattering, "tau") || number(scattering, "scattering", "crystals", 1, 1, 1, "1 in this server's stand-in") != 1)
    throw Fail{"scattering: one crystal per ray in this server's stand-in"};
  const json& view = table(j, "", "view");
  checkKeys(view, "view", {"projection", "elevation", "azimuth", "roll", "field"});
  const json* pops = member(j, "population");
  if (pops == nullptr || !pops->is_array() || pops->empty() || pops->size() > 12)
    throw Fail{"population: from 1 to 12 populations ([[population]] tables)"};
  // Single weights may be 0, which switches a population off, but the sum must be positive because
  // StandInRun divides by it.
  double total = 0.0;
  for (std::size_t i = 0; i < pops->size(); ++i) {
    const std::string at = "population[" + std::to_string(i) + "]";
    const json& p = (*pops)[i];
    if (!p.is_object()) throw Fail{at + ": a table expected"};
    checkKeys(p, at, {"name", "weight", "crystal", "orientation"});
    Population pop;
    pop.weight = number(p, at, "weight", 1.0, 0, 1e9, "a share of at least 0");
    total += pop.weight;
    const std::string cat = at + ".crystal";
    const json& c = table(p, at, "crystal");
    checkKeys(c, cat, {"shape", "ratio", "faces", "miller", "caps"});
    if (const json* shape = member(c, "shape")) {
      if (!shape->is_string()) throw Fail{cat + ".shape: a string expected"};
      if (*shape != "prism") throw Fail{cat + ".shape: \"prism\" in this server's stand-in (pyramids need the scene engine)"};
    }
    if (member(c, "miller") || member(c, "caps")) throw Fail{cat + ": caps need the scene engine"};
    pop.ratio = number(c, cat, "ratio", 1.0, 0.01, 100.0, "diameter / length from 0.01 to 100");
    if (const json* f = member(c, "faces")) {
      if (!f->is_array() || f->size() != 6) throw Fail{cat + ".faces: six distances expected"};
      for (const json& d : *f)
        if (!d.is_number() || d.get<double>() <= 0.0) throw Fail{cat + ".faces: distances above 0"};
    }
    const std::string oat = at + ".orientation";
    const json& o = table(p, at, "orientation");
    checkKeys(o, oat, {"preset", "tilt", "zenith", "azimuth", "roll"});
    if (member(o, "zenith") || member(o, "azimuth") || member(o, "roll"))
      throw Fail{oat + ": orientation laws need the scene engine; use a preset"};
    if (const json* preset = member(o, "preset")) {
      static const std::pair<const char*, Preset> names[] = {{"random", Preset::Random}, {"plate", Preset::Plate},
                                                             {"column", Preset::Column}, {"parry", Preset::Parry},
                                                             {"lowitz", Preset::Lowitz}};
      // The is_string test comes first, so a number or a table as preset matches no name and gets
      // the same refusal as an unknown word.
      auto it = std::find_if(std::begin(names), std::end(names),
                             [&](const auto& n) { return preset->is_string() && *preset == n.first; });
      if (it == std::end(names)) throw Fail{oat + ".preset: one of random, plate, column, parry, lowitz"};
      pop.preset = it->second;
    }
    // Kept in degrees here and converted in orient. The random preset accepts the key but makes no
    // use of it.
    pop.tilt = number(o, oat, "tilt", 1.0, 0, 90, "degrees from 0 to 90");
    s.populations.push_back(pop);
  }
  if (!(total > 0.0)) throw Fail{"population: the weights are all 0"};
  return s;
}

// xoshiro256+ (Blackman and Vigna, "Scrambled linear pseudorandom number generators", 2021),
// seeded through splitmix64: a stream per block.
class Uniform {
 public:
  // The state depends on nothing but the seed and the block number, so a block yields the same
  // rays whichever thread takes it and in whatever order. The four words come from four different
  // x through a one-to-one mixing, so they cannot all be 0, a state the generator would never
  // leave.
  Uniform(std::uint64_t seed, std::uint64_t block) {
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull ^ (block + 1) * 0xD1B54A32D192ED03ull;
    for (auto& w : s_) {
      x += 0x9E3779B97F4A7C15ull;
      std::uint64_t z = x;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      w = z ^ (z >> 31);
    }
  }
  double operator()() {
    const std::uint64_t r = s_[0] + s_[3];
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0], s_[3] ^= s_[1], s_[1] ^= s_[2], s_[0] ^= s_[3], s_[2] ^= t;
    s_[3] = (s_[3] << 45) | (s_[3] >> 19);
    // The top 53 bits fill a double's mantissa exactly. The result lies in [0, 1): 0 can occur, 1
    // cannot, the largest value being 1 - 2^-53.
    return static_cast<double>(r >> 11) * 0x1.0p-53;
  }
  // Taking 1 minus the draw moves the range to (0, 1], which keeps the logarithm finite. Each call
  // uses two draws and returns one normal deviate of mean 0 and deviation 1.
  double gauss() {  // Box-Muller
    const double u = 1.0 - (*this)(), v = (*this)();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * kPi * v);
  }

 private:
  std::uint64_t s_[4];
};

struct Vec {
  double x, y, z;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator*(double k, Vec a) { return {k * a.x, k * a.y, k * a.z}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// The vector must not be zero, or the division gives no usable direction; orient picks its cross
// products with that in mind.
Vec unit(Vec a) { return (1.0 / std::sqrt(dot(a, a))) * a; }
// a turned by angle t about the unit axis k (Rodrigues).
Vec turn(Vec a, Vec k, double t) {
  const double c = std::cos(t), s = std::sin(t);
  return c * a + s * cross(k, a) + (dot(k, a) * (1.0 - c)) * k;
}

// Unpolarised Fresnel reflectance for incidence cosine ci, transmission cosine ct, index ratio
// n = n1 / n2 (Born and Wolf, Principles of Optics, 1999, sec. 1.5.2).
double reflectance(double ci, double ct, double n) {
  const double rs = (n * ci - ct) / (n * ci + ct);
  const double rp = (ci - n * ct) / (ci + n * ct);
  return 0.5 * (rs * rs + rp * rp);
}

// A run is traced by several workers that share the constant scene, the counter nextBlock_ and
// record_. Each worker claims a block of rays, follows them from the sun through one crystal,
// gathers the exit directions and face paths in its own RayBlock, and hands that to record_.
// Images, FITS and census are answered from record_, not from the workers. nextBlock_ is never set
// back, so a run object is meant for one trace.
class StandInRun : public Run {
 public:
  StandInRun(Scene s, json scene, int threads, bool paths)
      : s_(std::move(s)), json_(std::move(scene)), threads_(std::max(1, threads)), record_(paths, false) {
    double sum = 0.0;
    for (const auto& p : s_.populations) sum += p.weight;
    double c = 0.0;
    // Running sums of the normalised weights: weights 1 and 3 give 0.25 and 1. A uniform draw then
    // picks the first entry that it does not exceed.
    for (const auto& p : s_.populations) cumulative_.push_back(c += p.weight / sum);
    // Rounding may leave the last sum slightly below 1; setting it exactly keeps the table
    // covering every draw.
    cumulative_.back() = 1.0;
  }

  std::uint64_t raysTotal() const override { return s_.rays; }
  std::uint64_t raysDone() const override { return record_.traced(); }
  double sunElevation() const override { return s_.sunElevation; }
  // Written from the scene as it was given, not from s_, so defaults that were filled in do not
  // appear.
  std::string sceneToml() const override { return tomlOfJson(json_); }

  // Returns when all workers have ended, be it that the blocks ran out or that stop was set. A
  // stopped run is no error: the result is empty in both cases.
  std::optional<std::string> trace(const std::atomic<bool>& stop) override {
    std::vector<std::thread> workers;
    for (int i = 0; i < threads_; ++i) workers.emplace_back([&] { work(stop); });
    for (auto& w : workers) w.join();
    return std::nullopt;
  }

  std::optional<Png> image(const ImageRequest& r, std::string* error) const override {
    return record_.image(r, s_.sunElevation, error);
  }
  std::optional<std::vector<std::uint8_t>> stokesFits(const ImageRequest& r, std::string* error) const override {
    // No polarisation traced here: the record keeps no Stokes vectors and refuses the cube.
    const films::StokesRunFacts facts;
    return record_.fits(r, s_.sunElevation, facts, error);
  }
  std::optional<std::string> censusJson(std::size_t limit, std::string*) const override { return record_.censusJson(limit); }

 private:
  // The crystal's axes for a population: c (the prism axis) and a (towards prism face 3).
  void orient(const Population& p, Uniform& u, Vec& c, Vec& a) const {
    // For the presets the tilt is the standard deviation of a normal angle, not a limit, so larger
    // angles do occur.
    const double tilt = p.tilt * kDeg;
    const Vec up{0, 0, 1};
    const double az = 2.0 * kPi * u();
    const Vec horizontal{std::cos(az), std::sin(az), 0};
    switch (p.preset) {
      case Preset::Random: {
        // A height uniform in -1 to 1 with a uniform azimuth gives directions uniform on the
        // sphere; drawing the polar angle uniformly would crowd them at the poles.
        const double z = 2.0 * u() - 1.0, phi = 2.0 * kPi * u(), r = std::sqrt(1.0 - z * z);
        c = {r * std::cos(phi), r * std::sin(phi), z};
        break;
      }
      // Two independent normal slopes lean the vertical axis without a preferred azimuth. For
      // small tilts the slope in radians is the angle itself.
      case Preset::Plate: c = unit({tilt * u.gauss(), tilt * u.gauss(), 1.0}); break;
      case Preset::Column:
      // The turning axis is horizontal and perpendicular to the crystal axis, so the turn lifts or
      // lowers the crystal's end and leaves its azimuth alone.
      case Preset::Parry: c = turn(horizontal, cross(up, horizontal), tilt * u.gauss()); break;
      case Preset::Lowitz: c = turn(up, horizontal, tilt * u.gauss()); break;
    }
    // Any vector across c, then the roll about c.
    const Vec across = unit(std::fabs(c.z) < 0.9 ? cross(c, up) : cross(c, Vec{1, 0, 0}));
    double roll = 2.0 * kPi * u();
    if (p.preset == Preset::Parry) {
      // Two prism faces horizontal: face 3's normal vertical, up to the tilt.
      a = unit(cross(cross(c, up), c));
      a = turn(a, c, tilt * u.gauss() + (u() < 0.5 ? 0.0 : kPi));
      return;
    }
    if (p.preset == Preset::Lowitz) {
      // Turning about a horizontal diagonal of the hexagon: a prism edge along the turn's axis.
      a = turn(horizontal, c, kPi / 6.0);
      return;
    }
    a = turn(across, c, roll);
  }

  void work(const std::atomic<bool>& stop) {
    const double ha = 3.0 * std::sqrt(3.0) / 2.0;  // basal face area for a hexagon of unit side
    RayBlock block(kBlockRays);
    const double n = s_.index;
    const double h = s_.sunElevation * kDeg;
    // The direction in which the light travels, not the one towards the sun: with the sun above
    // the horizon its z is negative.
    const Vec sun0{0, std::cos(h), -std::sin(h)};
    const Vec sunX{1, 0, 0}, sunY = cross(sun0, sunX);
    const double sunRadius = s_.sunDiameter / 2.0 * kDeg;
    for (;;) {
      // The atomic increment gives each block to exactly one worker. With 1000000 rays, blocks 0
      // to 14 are full and block 15 holds the last 16960; whoever draws block 16 or later returns.
      const std::uint64_t b = nextBlock_.fetch_add(1);
      const std::uint64_t first = b * kBlockRays;
      if (first >= s_.rays || stop.load(std::memory_order_relaxed)) return;
      const std::uint64_t count = std::min(kBlockRays, s_.rays - first);
      Uniform u(s_.seed, b);
      for (std::uint64_t k = 0; k < count; ++k) {
        // Every 4096 rays: leave a stopped run within milliseconds.
        if ((k & 4095) == 0 && stop.load(std::memory_order_relaxed)) {
          // Rays 0 to k - 1 of this block are finished, so k and not count goes with the partial
          // block.
          record_.add(block, k);
          return;
        }
        double pick = u();
        std::size_t pi = 0;
        while (pi + 1 < cumulative_.size() && pick > cumulative_[pi]) ++pi;
        const Population& pop = s_.populations[pi];
        // A point of the sun's uniform disc.
        const double rr = sunRadius * std::sqrt(u()), ang = 2.0 * kPi * u();
        Vec d = unit(sun0 + (rr * std::cos(ang)) * sunX + (rr * std::sin(ang)) * sunY);
        Vec c, a;
        orient(pop, u, c, a);
        const Vec b2 = cross(c, a);
        Vec normal[8];
        double area[8];
        // Index f here is face number f + 1: 0 and 1 are the basal faces, 2 to 7 the prism faces,
        // the first with its normal along a. All normals point outwards, on which the signs below
        // rely.
        normal[0] = c, normal[1] = -1.0 * c;
        area[0] = area[1] = ha;
        // With side 1 the diameter is 2, so a ratio of 4 gives length 0.5, and each prism face has
        // area 0.5 against about 2.6 for a basal face.
        const double prism = 2.0 / pop.ratio;  // side 1, length 2 / ratio
        for (int f = 0; f < 6; ++f) {
          const double t = f * kPi / 3.0;
          normal[2 + f] = std::cos(t) * a + std::sin(t) * b2;
          area[2 + f] = prism;
        }
        // Entry: a face lit by the sun, by the area it shows.
        double w[8], sum = 0.0;
        // d runs against the outward normal of a lit face, hence the minus sign; faces turned away
        // get weight 0.
        for (int f = 0; f < 8; ++f) sum += w[f] = std::max(0.0, -dot(normal[f], d)) * area[f];
        int face = pickFace(w, sum, u());
        int path[kMaxEvents];
        int len = 0;
        path[len++] = face + 1;
        double ci = -dot(normal[face], d);
        double eta = 1.0 / n;
        // Snell's law for the squared sine. As the index is at least 1, eta is at most 1 and the
        // root below is real: total reflection cannot happen on entry.
        double st2 = eta * eta * (1.0 - ci * ci);
        double ct = std::sqrt(1.0 - st2);
        bool out = false;
        // One draw decides between reflection and refraction with the Fresnel probability, so each
        // ray stays whole and no intensity has to be carried along.
        if (u() < reflectance(ci, ct, eta)) {
          d = d + (2.0 * ci) * normal[face];  // external reflection
          out = true;
        } else {
          d = eta * d + (eta * ci - ct) * normal[face];
          while (len < kMaxEvents) {
            sum = 0.0;
            // From inside the sign is reversed: candidates are the faces that d heads towards. The
            // face just left by reflection now has d pointing away from it and gets weight 0.
            for (int f = 0; f < 8; ++f) sum += w[f] = std::max(0.0, dot(normal[f], d)) * area[f];
            face = pickFace(w, sum, u());
            path[len++] = face + 1;
            ci = dot(normal[face], d);
            st2 = n * n * (1.0 - ci * ci);
            // At 1 or above the light is totally reflected and no draw is made. With n = 1.31, ci
            // = 0.6 gives 1.10 and reflects; ci = 0.8 gives 0.62 and may leave.
            if (st2 < 1.0) {
              ct = std::sqrt(1.0 - st2);
              if (u() >= reflectance(ci, ct, n)) {
                d = n * d + (ct - n * ci) * normal[face];
                out = true;
                break;
              }
            }
            d = d + (-2.0 * ci) * normal[face];  // internal reflection
          }
        }
        // Nothing is entered for this ray, yet it stays in the count passed to record_ with the
        // block, so the number traced includes it.
        if (!out) continue;  // abandoned
        const float df[3] = {static_cast<float>(d.x), static_cast<float>(d.y), static_cast<float>(d.z)};
        block.add(record_, df, foldedPath(path, len));
      }
      record_.add(block, count);
    }
  }

  // Returns a face with probability proportional to its weight. With weights 0, 3, 1 and u = 0.8,
  // x starts at 3.2, skips face 0, falls to 0.2 past face 1 and stops at face 2. Testing for zero
  // weights keeps a draw of 0 off a dark face, and f < 7 keeps the index inside the table if
  // rounding leaves a remainder.
  static int pickFace(const double* w, double sum, double u) {
    double x = u * sum;
    int f = 0;
    while (f < 7 && (w[f] <= 0.0 || x > w[f])) x -= w[f], ++f;
    return f;
  }

  const Scene s_;
  const json json_;
  const int threads_;
  std::vector<double> cumulative_;
  RayRecord record_;
  std::atomic<std::uint64_t> nextBlock_{0};
};

// Writes a value in inline form, nested arrays and tables included, all on one line. Keys are
// written without quotes, so they have to be valid TOML bare keys.
void tomlValue(std::ostream& out, const json& v) {
  if (v.is_string()) {
    out << json(v.get<std::string>()).dump();  // JSON's string escapes are TOML's basic-string escapes
  } else if (v.is_array()) {
    out << '[';
    for (std::size_t i = 0; i < v.size(); ++i) tomlValue(out << (i ? ", " : ""), v[i]);
    out << ']';
  } else if (v.is_object()) {
    out << '{';
    bool first = true;
    for (const auto& [k, x] : v.items()) tomlValue(out << (first ? " " : ", ") << k << " = ", x), first = false;
    out << " }";
  } else if (v.is_number_float()) {
    // The shortest text that reads back as the same double, with ".0" where TOML would read an integer.
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, v.get<double>()).ptr;
    std::string t(buf, end);
    // 20.0 comes out of to_chars as 20 and is written 20.0, while 0.5 and 1e+30 already read as
    // floats. The n in the search set leaves inf and nan alone.
    if (t.find_first_of(".en") == std::string::npos) t += ".0";
    out << t;
  } else {
    out << v.dump();
  }
}

// An empty array does not count: there would be no element to write a [[name]] header for, so it
// goes out as the value [] instead.
bool isTableArray(const json& v) {
  return v.is_array() && !v.empty() && std::all_of(v.begin(), v.end(), [](const json& e) { return e.is_object(); });
}

// Plain values come first, in a pass of their own, because in TOML a key after a header belongs to
// that header's table: rays written after [sun] would become sun.rays.
void tomlTable(std::ostream& out, const json& t, const std::string& prefix) {
  for (const auto& [k, v] : t.items())
    if (!v.is_object() && !isTableArray(v)) tomlValue(out << k << " = ", v), out << '\n';
  for (const auto& [k, v] : t.items()) {
    const std::string name = prefix.empty() ? k : prefix + "." + k;
    if (v.is_object()) {
      out << "\n[" << name << "]\n";
      tomlTable(out, v, name);
    } else if (isTableArray(v)) {
      for (const json& e : v) {
        out << "\n[[" << name << "]]\n";
        // The element's own tables must follow its header directly. [population.crystal] attaches
        // to the latest [[population]], so writing all headers first would give them all to the
        // last element.
        tomlTable(out, e, name);
      }
    }
  }
}

}  // namespace

std::string tomlOfJson(const json& scene) {
  std::ostringstream out;
  out << "# A scene of iceray serve.\n";
  tomlTable(out, scene, "");
  return out.str();
}

// Describes the scene keys for a form: types, labels, ranges and defaults. Several ranges are
// narrower than what readScene accepts, such as 1.2 to 1.5 against 1 to 3 for the index. The
// defaults repeat those of Scene and Population and have to be changed together with them.
std::string StandInBackend::sceneKeys() const {
  auto num = [](const char* key, const char* label, double lo, double hi, double step, double def) {
    return json{{"key", key}, {"label", label}, {"type", "number"}, {"min", lo}, {"max", hi}, {"step", step}, {"default", def}};
  };
  const json keys = {
      {"fields",
       {{{"key", "title"}, {"label", "Title"}, {"type", "string"}, {"default", ""}},
        {{"key", "rays"}, {"label", "Rays"}, {"type", "integer"}, {"min", 1000}, {"max", 100000000}, {"default", 1000000}, {"log", true}},
        {{"key", "seed"}, {"label", "Seed"}, {"type", "integer"}, {"min", 0}, {"max", 1000000000}, {"default", 0}},
        num("sun.elevation", "Sun elevation", -90, 90, 0.5, 20),
        num("sun.diameter", "Sun diameter", 0, 2, 0.01, 0.5),
        num("light.index", "Refractive index", 1.2, 1.5, 0.001, 1.31)}},
      {"population",
       {{{"key", "name"}, {"label", "Name"}, {"type", "string"}, {"default", ""}},
        num("weight", "Weight", 0, 10, 0.05, 1),
        {{"key", "crystal.shape"}, {"label", "Shape"}, {"type", "choice"}, {"choices", {"prism"}}, {"default", "prism"}},
        {{"key", "crystal.ratio"}, {"label", "Ratio D/L"}, {"type", "number"}, {"min", 0.05}, {"max", 20}, {"step", 0.01},
         {"default", 1}, {"log", true}},
        {{"key", "orientation.preset"}, {"label", "Orientation"}, {"type", "choice"},
         {"choices", {"random", "plate", "column", "parry", "lowitz"}}, {"default", "random"}},
        num("orientation.tilt", "Tilt spread", 0, 30, 0.1, 1)}}};
  return keys.dump();
}

// Parses and checks the scene but traces nothing; that waits for trace on the returned run.
// Malformed JSON and refused keys both come back as a SceneError, not as an exception.
std::variant<std::unique_ptr<Run>, SceneError> StandInBackend::prepare(const SceneSource& source, std::uint64_t maxRays,
                                                                        bool paths, Polarisation) const {
  if (source.kind == SceneSource::Kind::Toml)
    return SceneError{"scene: TOML scenes need the scene engine; this server's stand-in reads JSON"};
  json j;
  try {
    j = json::parse(source.text);
  } catch (const json::parse_error& e) {
    return SceneError{std::string("scene: not JSON: ") + e.what()};
  }
  try {
    Scene s = readScene(j, maxRays);
    // The JSON is moved into the run only after readScene has finished with it; the run needs it
    // for sceneToml.
    return std::unique_ptr<Run>(std::make_unique<StandInRun>(std::move(s), std::move(j), threads_, paths));
  } catch (const Fail& f) {
    return SceneError{f.message};
  }
}

}  // namespace iceray::server
