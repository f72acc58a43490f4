// Reading and checking a scene: one walk over the tree, table by table.
#include "iceray/scene/sceneread.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <initializer_list>

#include "iceray/crystal/crystalclass.h"
#include "iceray/paths/pattern.h"
#include "iceray/scene/jsontree.h"
#include "iceray/scene/sceneerror.h"
#include "iceray/scene/tomltree.h"

namespace iceray::scene {

// The names carry their article because they complete messages such as "a string is needed, not an
// integer". The switch has no default, so a compiler that warns about unhandled enumerators can
// point here when a kind is added.
const char* kindName(Node::Kind kind) {
  switch (kind) {
    case Node::Kind::Table: return "a table";
    case Node::Kind::Array: return "an array";
    case Node::Kind::String: return "a string";
    case Node::Kind::Integer: return "an integer";
    case Node::Kind::Float: return "a number";
    case Node::Kind::Boolean: return "a boolean";
    case Node::Kind::Other: return "a date or null";
  }
  return "a value";
}

std::string errorMessage(const std::string& file, SourcePos pos, const std::string& path, const std::string& what) {
  std::string m = file;
  if (pos.line > 0) m.append(":").append(std::to_string(pos.line)).append(":").append(std::to_string(pos.column));
  m.append(": ");
  if (!path.empty()) m.append(path).append(": ");
  return m.append(what);
}

// Works with a single row instead of the full table: before round i, row[j] is the distance from
// the first i - 1 characters of a to the first j of b. Insertion, deletion and replacement cost 1
// each, so two swapped letters count as 2 ("ligth" to "light"). An empty a gives the length of b.
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Keeps the previous round's value of the cell to the left, which the inner loop has already
    // overwritten by the time it is needed for the replacement step.
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

namespace {

// A number as a person writes it (0.0001, not 1e-04).
std::string shortest(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

// to_chars writes the fewest digits that read back as the same float, so 0.1f prints as 0.1.
// Through shortest() it would be widened to double first and print as 0.100000001.
std::string shortestFloat(float v) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// An empty path is the root table, so its keys appear as "rays" and not ".rays".
std::string join(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// A closed range of a number, with its wording for messages ("within -90 ... 90 degrees").
struct Range {
  // The text completes the sentence "X must lie ...", so it has to change together with the
  // bounds.
  double lo, hi;
  const char* text;
  // Both comparisons are false for NaN, so a NaN from the file fails the range test like any
  // number outside it.
  bool holds(double x) const { return x >= lo && x <= hi; }
};

constexpr Range kAngle{-3600.0, 3600.0, "within -3600 ... 3600 degrees"};
constexpr Range kSpread{0.0, 3600.0, "within 0 ... 3600 degrees"};
constexpr Range kRatio{1.0E-3, 1.0E6, "within 0.001 ... 1e+06"};
constexpr Range kFaceDistance{1.0E-3, 1.0E3, "within 0.001 ... 1000"};
constexpr Range kCap{0.0, 1.0, "within 0 ... 1"};
constexpr Range kFaceAngle{0.5, 89.5, "within 0.5 ... 89.5 degrees"};
// The bounds are the largest finite float and its negative. They refuse infinities and larger
// doubles before single() narrows the value, a conversion that would be undefined for a finite
// double beyond float's range.
constexpr Range kAnyFloat{-3.4028234663852886e38, 3.4028234663852886e38, "a finite single-precision number"};

// Walks the tree and builds the Scene, throwing at the first fault. The small readers (number,
// integer, string, choice, array) check one node and return its value; variable and the read...
// methods combine them table by table. The only state is the source's name; the path is passed
// along so that messages can quote it.
class Reader {
 public:
  explicit Reader(const std::string& name) : name_(name) {}

  // Being noreturn matters to the callers: they test a pointer for null, call fail, and then
  // dereference the pointer without an else.
  [[noreturn]] void fail(SourcePos pos, const std::string& path, const std::string& what) const {
    throw SceneError(errorMessage(name_, pos, path, what));
  }

  void requireKind(const Node& n, const std::string& path, Node::Kind kind, const char* what) const {
    if (n.kind != kind) fail(n.pos, path, std::string(what) + " is needed, not " + kindName(n.kind));
  }

  // Refuses every member of a table that is not one of `allowed`, naming the allowed keys and the
  // nearest of them.
  void onlyKeys(const Node& table, const std::string& path, std::initializer_list<std::string_view> allowed) const {
    // Only members are looked at, so a node that is not a table and has none would pass unnoticed.
    // The table readers therefore call requireKind first.
    for (const Member& m : table.members) {
      if (std::find(allowed.begin(), allowed.end(), m.key) != allowed.end()) continue;
      std::string_view nearest;
      std::size_t best = SIZE_MAX;
      for (std::string_view k : allowed) {
        const std::size_t d = editDistance(m.key, k);
        // The strict comparison keeps the earlier key on a tie, so the order of the allowed list
        // decides which one is suggested.
        if (d < best) best = d, nearest = k;
      }
      std::string what = "unknown key";
      // The hint appears for up to two edits, or up to half the length of the nearest key if that
      // is more: 4 for "elevation". A key "xyz" in [light] is 5 edits from "index", over its limit
      // of 2, and gets only the list of allowed keys.
      if (best <= std::max<std::size_t>(2, nearest.size() / 2)) what.append("; did you mean ").append(nearest).append("?");
      what.append(" (allowed here:");
      for (std::string_view k : allowed) what.append(" ").append(k);
      what.append(")");
      fail(m.keyPos, join(path, m.key), what);
    }
  }

  double number(const Node& n, const std::string& path, const Range& r) const {
    if (!n.isNumber()) fail(n.pos, path, std::string("a number is needed, not ") + kindName(n.kind));
    const double x = n.asNumber();
    // The range is tested in double precision, on the value as the file gave it, before any caller
    // narrows it.
    if (!r.holds(x)) fail(n.pos, path, shortest(x) + " must lie " + r.text);
    return x;
  }
  float single(const Node& n, const std::string& path, const Range& r) const {
    return static_cast<float>(number(n, path, r));
  }

  std::int64_t integer(const Node& n, const std::string& path, std::int64_t lo, std::int64_t hi) const {
    std::int64_t v = 0;
    if (n.kind == Node::Kind::Integer) {
      // The 9.0E18 limit lies below 2^63 (about 9.22E18), so the cast to 64 bits is defined. It
      // also stops infinity, which equals its own rounding; NaN fails the equality test.
      v = n.integer;
    } else if (n.kind == Node::Kind::Float && std::nearbyint(n.number) == n.number && std::fabs(n.number) < 9.0E18) {
      v = static_cast<std::int64_t>(n.number);  // 1e7 is a whole number too
    } else {
      // A fractional number is quoted by value ("not 2.5"), anything else by its kind.
      fail(n.pos, path, std::string("a whole number is needed, not ") + (n.isNumber() ? shortest(n.number) : kindName(n.kind)));
    }
    if (v < lo || v > hi)
      fail(n.pos, path, std::to_string(v) + " must lie within " + std::to_string(lo) + " ... " + std::to_string(hi));
    return v;
  }

  // A parameter file's integer code: a whole number, or true (1) / false (0).
  std::int32_t code(const Node& n, const std::string& path) const {
    if (n.kind == Node::Kind::Boolean) return n.boolean ? 1 : 0;
    // The bounds are those of the 32-bit type, so the cast loses nothing. Whether the code has a
    // meaning is not checked here.
    return static_cast<std::int32_t>(integer(n, path, INT32_MIN, INT32_MAX));
  }

  // Returns a reference into the tree, valid only as long as the node is.
  const std::string& string(const Node& n, const std::string& path) const {
    requireKind(n, path, Node::Kind::String, "a string");
    return n.text;
  }

  // Returns the position of the match in names. Callers compare that index, switch on it or cast
  // it to an enum, so reordering a list of names changes what a scene file means. The comparison
  // is exact, including case.
  std::size_t choice(const Node& n, const std::string& path, std::initializer_list<std::string_view> names) const {
    const std::string& s = string(n, path);
    std::size_t i = 0;
    for (std::string_view k : names) {
      if (s == k) return i;
      ++i;
    }
    std::string what = "\"" + s + "\" is not one of";
    for (std::string_view k : names) what.append(" ").append(k);
    fail(n.pos, path, what);
  }

  // Checks kind and length together, so callers may index items up to lo - 1 without a further
  // test. Equal bounds are worded as one count ("6"), others as "1 to 64".
  const Node& array(const Node& n, const std::string& path, std::size_t lo, std::size_t hi) const {
    requireKind(n, path, Node::Kind::Array, "an array");
    if (n.items.size() < lo || n.items.size() > hi) {
      const std::string count = lo == hi ? std::to_string(lo) : std::to_string(lo) + " to " + std::to_string(hi);
      fail(n.pos, path, "an array of " + count + " values is needed, not of " + std::to_string(n.items.size()));
    }
    return n;
  }

  // A number of a crystal or an orientation: a plain number (fixed) or { law = ..., ... }. The
  // range bounds the value, the uniform law's ends and the mean; spreads are >= 0.
  Variable variable(const Node& n, const std::string& path, const Range& r, bool sphereAllowed,
                    bool fullTurnDefault = false) const {
    // The short form: ratio = 2.5 means the same as { law = "fixed", value = 2.5 }.
    if (n.isNumber()) return Variable::fixed(single(n, path, r));
    if (n.kind != Node::Kind::Table)
      fail(n.pos, path, std::string("a number or a { law = ... } table is needed, not ") + kindName(n.kind));
    const Node* lawNode = n.find("law");
    if (lawNode == nullptr) fail(n.pos, path, "law missing: fixed, uniform, gauss, laplace" + std::string(sphereAllowed ? " or sphere" : ""));
    // "sphere" is in the list even where it is not allowed, so that using it there gets the
    // specific message of the last case rather than "is not one of". The case numbers below are
    // positions in this list.
    const std::size_t law = choice(*lawNode, join(path, "law"), {"fixed", "uniform", "gauss", "laplace", "sphere"});
    // Fetches a key that the chosen law cannot do without. The message carries the path of the
    // law's table and names the missing key in its text.
    auto need = [&](std::string_view key) -> const Node& {
      const Node* v = n.find(key);
      if (v == nullptr) fail(n.pos, path, std::string(key) + " missing");
      return *v;
    };
    constexpr Range spread{0.0, 1.0E6, "within 0 ... 1e+06"};
    switch (law) {
      case 0:
        // The allowed keys are checked per law, so a leftover from another law, such as sd beside
        // value, is refused instead of silently ignored.
        onlyKeys(n, path, {"law", "value"});
        return Variable::fixed(single(need("value"), join(path, "value"), r));
      case 1: {
        onlyKeys(n, path, {"law", "min", "max"});
        float lo = 0.0f, hi = 360.0f;
        // With fullTurnDefault, a bare { law = "uniform" } keeps 0 ... 360. As soon as one end is
        // given the other is required too: min = 90 alone fails with "max missing" and is not
        // completed to 360.
        if (!fullTurnDefault || n.find("min") != nullptr || n.find("max") != nullptr) {
          lo = single(need("min"), join(path, "min"), r);
          hi = single(need("max"), join(path, "max"), r);
        }
        // Equal ends pass. The test can fail only when both ends came from the file, since the
        // defaults are in order, so the lookup of max finds a member here.
        if (!(lo <= hi)) fail(n.member("max")->keyPos, join(path, "max"), "must not be below min");
        return Variable::uniform(lo, hi);
      }
      case 2:
        onlyKeys(n, path, {"law", "mean", "sd"});
        return Variable::gauss(single(need("mean"), join(path, "mean"), r), single(need("sd"), join(path, "sd"), spread));
      case 3:
        onlyKeys(n, path, {"law", "mean", "scale"});
        return Variable::laplace(single(need("mean"), join(path, "mean"), r),
                                 single(need("scale"), join(path, "scale"), spread));
      default:
        // The position is that of the law's value, not of the table, because the other keys may be
        // right.
        if (!sphereAllowed) fail(lawNode->pos, join(path, "law"), "sphere is the zenith angle's law only");
        onlyKeys(n, path, {"law"});
        return Variable::sphere();
    }
  }

  // Reads the tables in a fixed order, whatever their order in the file, so with several faults
  // this order decides which one is reported. Optional keys that are absent leave the values Scene
  // starts with; sun, its elevation and at least one population are required.
  Scene read(const Node& root) const {
    Scene sc;
    onlyKeys(root, "", {"title", "rays", "seed", "sun", "light", "scattering", "population", "view", "chart"});
    if (const Node* t = root.find("title")) readTitle(*t, sc);
    if (const Node* n = root.find("rays")) sc.rays = static_cast<std::int32_t>(integer(*n, "rays", 0, INT32_MAX));
    // The bounds match the 16-bit seed, so the narrowing cast cannot wrap a larger number into a
    // different seed.
    if (const Node* n = root.find("seed")) sc.seed = static_cast<std::uint16_t>(integer(*n, "seed", 0, 65535));

    const Node* sun = root.find("sun");
    if (sun == nullptr) fail(root.pos, "sun", "missing: [sun] with the sun's elevation");
    requireKind(*sun, "sun", Node::Kind::Table, "a table");
    onlyKeys(*sun, "sun", {"elevation", "diameter"});
    const Node* el = sun->find("elevation");
    if (el == nullptr) fail(sun->pos, "sun.elevation", "missing: the sun's elevation in degrees");
    sc.sunElevation = single(*el, "sun.elevation", {-90.0, 90.0, "within -90 ... 90 degrees"});
    if (const Node* n = sun->find("diameter")) sc.sunDiameter = single(*n, "sun.diameter", {0.0, 10.0, "within 0 ... 10 degrees"});

    if (const Node* n = root.find("light")) readLight(*n, sc.light);
    if (const Node* n = root.find("scattering")) readScattering(*n, sc);

    const Node* pops = root.find("population");
    if (pops == nullptr) fail(root.pos, "population", "missing: a scene needs at least one [[population]]");
    array(*pops, "population", 1, kMaxPopulations);
    // The sum is kept in double because one weight may be as large as 1e38, and a few of those
    // would overflow a float.
    double wsum = 0.0;
    for (const Node& p : pops->items) {
      // Populations are appended one at a time, and sc is handed to the reader with the earlier
      // ones in it. The test for a class given twice depends on this.
      sc.populations.push_back(readPopulation(p, sc));
      wsum += sc.populations.back().weight;
    }
    // Weights cannot be negative, so the sum is exactly zero only when all of them are zero. A
    // single zero weight beside a positive one is accepted.
    if (wsum == 0.0) fail(pops->items.front().pos, "population.weight", "the weights sum to zero");
    // Limits the total, not just the single weight: two populations of 6e37 each pass their own
    // check but sum to 1.2e38 and are refused here. The total thus stays within what a float can
    // hold.
    if (wsum > 1.0E38) fail(pops->items.front().pos, "population.weight", "the weights sum to more than 1e+38");

    if (const Node* n = root.find("view")) readView(*n, sc.view);
    if (const Node* n = root.find("chart")) readChart(*n, sc.chart);
    return sc;
  }

 private:
  // A reference, not a copy: the string given to the constructor must outlive the Reader.
  const std::string& name_;

  void readTitle(const Node& t, Scene& sc) const {
    auto line = [&](const Node& n, std::string& out) {
      out = string(n, "title");
      if (out.size() > 80) fail(n.pos, "title", "a title line holds at most 80 characters, not " + std::to_string(out.size()));
      // The bytes are taken as unsigned so that those of characters beyond ASCII count as 128 and
      // up. As signed chars they would be negative and be mistaken for control characters.
      for (unsigned char c : out)
        if (c < 0x20 && c != '\t') fail(n.pos, "title", "control characters are not allowed in a title");
    };
    // A title is either one string or an array of one or two strings. With one line, title2 is
    // left as it was.
    if (t.kind == Node::Kind::Array) {
      array(t, "title", 1, 2);
      line(t.items[0], sc.title1);
      if (t.items.size() == 2) line(t.items[1], sc.title2);
    } else {
      line(t, sc.title1);
    }
  }

  void readLight(const Node& n, Light& light) const {
    requireKind(n, "light", Node::Kind::Table, "a table");
    onlyKeys(n, "light", {"index", "spectrum", "wavelengths"});
    // onlyKeys has already limited the members to these three, so a second member means two
    // sources of light were given. The message points at the second one. An empty [light] passes
    // and leaves the kind unchanged.
    if (n.members.size() > 1) fail(n.members[1].keyPos, join("light", n.members[1].key), "give one of index, spectrum, wavelengths");
    light.pos = n.pos;
    if (const Node* v = n.find("index")) {
      light.kind = Light::Kind::Index;
      light.index = single(*v, "light.index", {1.0, 3.0, "within 1 ... 3"});
    } else if (const Node* v = n.find("spectrum")) {
      // The returned index is not needed, since there is one name; the call is made for its check.
      choice(*v, "light.spectrum", {"solar"});
      light.kind = Light::Kind::Solar;
    } else if (const Node* v = n.find("wavelengths")) {
      array(*v, "light.wavelengths", 1, 64);
      light.kind = Light::Kind::Wavelengths;
      for (const Node& w : v->items)
        light.wavelengths.push_back(single(w, "light.wavelengths", {380.0, 780.0, "within 380 ... 780 nm"}));
    }
  }

  void readScattering(const Node& n, Scene& sc) const {
    requireKind(n, "scattering", Node::Kind::Table, "a table");
    onlyKeys(n, "scattering", {"crystals", "tau"});
    if (n.members.size() > 1) fail(n.members[1].keyPos, join("scattering", n.members[1].key), "give crystals or tau, not both");
    if (const Node* v = n.find("crystals")) {
      const auto k = integer(*v, "scattering.crystals", 0, 199);
      // Both keys end in tau: crystals = 3 is stored as -3, the same as tau = -3. Zero is handled
      // apart because negating 0.0f would give a negative zero. The limit of 199 above matches the
      // lower bound of -199 for tau.
      sc.tau = k == 0 ? 0.0f : -static_cast<float>(k);
    } else if (const Node* v = n.find("tau")) {
      // Above 0 a layer; 0 or below the parameter file's meaning (minus the crystals a ray meets).
      sc.tau = single(*v, "scattering.tau", {-199.0, kAnyFloat.hi, "at least -199"});
    }
  }

  // The preset is looked at first because it decides which other keys are allowed: a class preset
  // carries its numbers directly in the population, otherwise they sit in the crystal and
  // orientation tables.
  Population readPopulation(const Node& p, const Scene& sc) const {
    const std::string path = "population";
    requireKind(p, path, Node::Kind::Table, "a table ([[population]])");
    Population pop;
    pop.pos = p.pos;
    const Node* preset = p.find("preset");
    if (preset != nullptr) {
      // Catches a name such as "plate" written one table too high and says where it belongs. A
      // preset that is not a string falls through to choice below, which reports its kind.
      if (preset->kind == Node::Kind::String && preset->text != "class")
        fail(preset->pos, join(path, "preset"),
             "\"" + preset->text + "\" is not a population preset (only \"class\"); orientation presets go in [population.orientation]");
      choice(*preset, join(path, "preset"), {"class"});
      onlyKeys(p, path, {"name", "weight", "paths", "preset", "class", "ratio", "ang1", "ang2", "hvar1", "hvar3"});
    } else {
      // There is no preset on this branch, so listing the key only serves the message and the
      // nearest-key hint.
      onlyKeys(p, path, {"name", "weight", "paths", "preset", "crystal", "orientation"});
    }
    if (const Node* n = p.find("name")) pop.name = string(*n, join(path, "name"));
    if (const Node* n = p.find("weight")) pop.weight = single(*n, join(path, "weight"), {0.0, 1.0E38, "within 0 ... 1e+38"});
    if (const Node* n = p.find("paths")) pop.paths = readPaths(*n, join(path, "paths"));
    if (preset != nullptr) {
      pop.classPreset = readClassPreset(p, path, sc);
      return pop;
    }
    if (const Node* n = p.find("crystal")) readCrystal(*n, join(path, "crystal"), pop.crystal);
    if (const Node* n = p.find("orientation")) readOrientation(*n, join(path, "orientation"), pop);
    return pop;
  }

  // A population's path selection: patterns as --path takes them, each over one crystal of the
  // population (so neither a population name nor '>').
  std::vector<std::string> readPaths(const Node& n, const std::string& path) const {
    // Each pattern is tested for '>' and ':' before it is parsed, so that these two get a message
    // about populations rather than the parser's own.
    array(n, path, 1, kMaxPopulationPaths);
    std::vector<std::string> patterns;
    for (const Node& item : n.items) {
      const std::string& text = string(item, path);
      if (text.find('>') != std::string::npos)
        fail(item.pos, path, "\"" + text + "\": a population's paths are through its own crystal, one at a time: no '>'");
      if (text.find(':') != std::string::npos)
        fail(item.pos, path, "\"" + text + "\": a population's paths are its own: no population name");
      std::string error;
      // Parsed only to check it: the text itself is stored. The parser's error text becomes the
      // message, placed at the item's position.
      if (!paths::Pattern::parse(text, {}, &error)) fail(item.pos, path, error);
      patterns.push_back(text);
    }
    return patterns;
  }

  // The parameter file's class: its numbers with the parameter checks' bounds, in single precision
  // as the parameter file holds them.
  ClassPreset readClassPreset(const Node& p, const std::string& path, const Scene& sc) const {
    ClassPreset c;
    const Node* k = p.find("class");
    if (k == nullptr) fail(p.pos, join(path, "class"), "missing: preset = \"class\" needs class = 1 ... 11");
    c.cls = static_cast<std::int32_t>(integer(*k, join(path, "class"), 1, 11));
    // sc holds the populations read so far, without the current one, so the second of two
    // populations with class = 3 fails here and the first does not.
    for (const Population& other : sc.populations)
      if (other.classPreset && other.classPreset->cls == c.cls)
        fail(k->pos, join(path, "class"), "class " + std::to_string(c.cls) + " is given twice; each class once");
    // The composite classes have a lower limit on ratio's size and need both hvar1 and hvar3; the
    // other classes refuse these two keys.
    const bool composite = c.cls >= 8;
    // Returns the number with the node it came from. The node is null only when an optional key is
    // absent, and then the fallback is the number; for a required key the fallback is never used.
    auto value = [&](std::string_view key, bool required, float fallback) -> std::pair<float, const Node*> {
      const Node* n = p.find(key);
      if (n == nullptr) {
        if (required) fail(p.pos, join(path, key), "missing: class " + std::to_string(c.cls) + " needs it");
        return {fallback, nullptr};
      }
      return {single(*n, join(path, key), kAnyFloat), n};
    };
    // Takes the position from n when the test fails, so n must not be null then. Optional values
    // are guarded by a test of their node before the call.
    auto require = [&](bool ok, const Node* n, std::string_view key, float x, const std::string& bound) {
      if (!ok) fail(n->pos, join(path, key), shortestFloat(x) + " must be " + bound);
    };
    const auto [ratio, rn] = value("ratio", true, 1.0f);
    // The limits are floats because the value has been narrowed already: 0.001 in the file becomes
    // the same float as kMinRatio and passes.
    constexpr float kMinRatio = 1.0E-3f, kMaxMiddleRatio = 1.0E2f, kMaxRatio = 1.0E6f, kMaxStandingEndRatio = 1.0E3f;
    require(ratio > 0.0f && ratio >= kMinRatio, rn, "ratio", ratio, "at least 0.001: a needle that thin is almost never entered");
    if (composite) {
      require(ratio <= kMaxMiddleRatio, rn, "ratio", ratio, "at most 100: a middle part that thin is almost never entered");
    } else {
      require(ratio <= kMaxRatio, rn, "ratio", ratio, "at most 1e+06: a thinner plate is below the precision of the face tests");
    }
    c.ratio = ratio;
    const auto [a1, a1n] = value("ang1", false, 0.0f);
    const auto [a2, a2n] = value("ang2", false, 0.0f);
    if (a1n) require(std::fabs(a1) <= 3600.0f, a1n, "ang1", a1, "within -3600 ... 3600 degrees");
    if (a2n) require(std::fabs(a2) <= 3600.0f, a2n, "ang2", a2, "within -3600 ... 3600 degrees");
    c.ang1 = a1, c.ang2 = a2;
    // onlyKeys let hvar1 and hvar3 through because the class was not known yet. They are refused
    // here, where the message can say which classes take them.
    if (!composite) {
      for (std::string_view key : {"hvar1", "hvar3"})
        if (const Member* m = p.member(key)) fail(m->keyPos, join(path, key), "only the composite classes 8 ... 11 have end parts");
      return c;
    }
    const std::string aboveMinEnd = "above " + shortestFloat(kMinEndRatio);
    for (int e = 0; e < 2; ++e) {
      const char* key = e == 0 ? "hvar1" : "hvar3";
      const auto [end, en] = value(key, true, 2.0f);
      // Strictly above: an end equal to kMinEndRatio is refused, unlike the inclusive upper
      // limits.
      require(end > kMinEndRatio, en, key, end, aboveMinEnd);
      // The tighter limit of class 9 is tested before the general one. An end of 2e6 is then told
      // the limit of 1000 at once, instead of 1e+06 first and 1000 on the next try.
      if (c.cls == 9)
        require(end <= kMaxStandingEndRatio, en, key, end,
                "at most 1000: an end that thin, turned from the sun, is almost never entered");
      require(end <= kMaxRatio, en, key, end, "at most 1e+06: thinner is below the precision of the face tests");
      (e == 0 ? c.hvar1 : c.hvar3) = end;
    }
    return c;
  }

  // The shape is read first, since it decides whether the pyramid keys may be present. Faults
  // inside an array are reported under the array's key, with the position of the item.
  void readCrystal(const Node& n, const std::string& path, CrystalShape& shape) const {
    requireKind(n, path, Node::Kind::Table, "a table");
    onlyKeys(n, path, {"shape", "ratio", "faces", "miller", "face_angle", "caps"});
    if (const Node* s = n.find("shape"))
      shape.kind = choice(*s, join(path, "shape"), {"prism", "pyramid"}) == 0 ? CrystalKind::Prism : CrystalKind::Pyramid;
    if (const Node* r = n.find("ratio")) shape.ratio = variable(*r, join(path, "ratio"), kRatio, false);
    if (const Node* f = n.find("faces")) {
      array(*f, join(path, "faces"), 6, 6);
      for (std::size_t i = 0; i < 6; ++i) shape.faces[i] = variable(f->items[i], join(path, "faces"), kFaceDistance, false);
    }
    const bool pyramid = shape.kind == CrystalKind::Pyramid;
    // A prism with one of these keys is an error rather than a key without effect. The loop order
    // decides which is named when there are several.
    for (std::string_view key : {"miller", "face_angle", "caps"})
      if (const Member* m = n.member(key); m != nullptr && !pyramid)
        fail(m->keyPos, join(path, key), "only a crystal of shape = \"pyramid\" has caps");
    if (!pyramid) return;
    const Node* miller = n.find("miller");
    const Node* angle = n.find("face_angle");
    // The two are alternative ways to set the slope of the pyramid faces. With neither, the miller
    // indices that CrystalShape starts with remain.
    if (miller != nullptr && angle != nullptr)
      fail(n.member("face_angle")->keyPos, join(path, "face_angle"), "give miller or face_angle, not both");
    if (miller != nullptr) {
      array(*miller, join(path, "miller"), 3, 3);
      // The limits of -20 ... 20 keep the cast to 8 bits exact.
      for (std::size_t i = 0; i < 3; ++i)
        shape.miller[i] = static_cast<std::int8_t>(integer(miller->items[i], join(path, "miller"), -20, 20));
      // Checked on the three together: {1 0 1} passes, {1 0 0} and {0 0 1} do not.
      if (!MillerMakesPyramid(shape.miller))
        fail(miller->pos, join(path, "miller"), "{h k l} makes a pyramid only with l not 0 and h, k not both 0");
    }
    if (angle != nullptr) {
      shape.useFaceAngle = true;
      shape.faceAngle = variable(*angle, join(path, "face_angle"), kFaceAngle, false);
    }
    // Set before caps is read, so a pyramid without that key gets 1 for both, the upper end of the
    // allowed range. A prism has returned earlier and keeps its own defaults.
    shape.caps[0] = shape.caps[1] = Variable::fixed(1.0f);
    if (const Node* c = n.find("caps")) {
      array(*c, join(path, "caps"), 2, 2);
      for (std::size_t i = 0; i < 2; ++i) shape.caps[i] = variable(c->items[i], join(path, "caps"), kCap, false);
    }
  }

  void readOrientation(const Node& n, const std::string& path, Population& pop) const {
    requireKind(n, path, Node::Kind::Table, "a table");
    onlyKeys(n, path, {"preset", "tilt", "zenith", "azimuth", "roll"});
    if (const Node* p = n.find("preset")) {
      // The index is cast straight to OrientationPreset, so this list must stay in the order of
      // the enumerators.
      pop.preset = static_cast<OrientationPreset>(choice(*p, join(path, "preset"), {"random", "plate", "column", "parry", "lowitz"}));
      if (const Node* t = n.find("tilt")) pop.tilt = single(*t, join(path, "tilt"), kSpread);
      // Replaces the whole orientation, so it must come after tilt and before the single angles.
      // With preset = "plate" and roll = 30, the roll is then fixed at 30 while zenith and azimuth
      // stay as the preset set them.
      pop.orientation = PresetLaw(*pop.preset, pop.tilt);
    } else if (const Member* t = n.member("tilt")) {
      fail(t->keyPos, join(path, "tilt"), "tilt is the spread of a preset's tilt: give a preset");
    }
    // Only the zenith angle may use the sphere law, and it has no full-turn default: a uniform
    // zenith needs min and max, while azimuth and roll may leave out both.
    if (const Node* z = n.find("zenith")) pop.orientation.zenith = variable(*z, join(path, "zenith"), kAngle, true);
    if (const Node* a = n.find("azimuth")) pop.orientation.azimuth = variable(*a, join(path, "azimuth"), kAngle, false, true);
    if (const Node* r = n.find("roll")) pop.orientation.roll = variable(*r, join(path, "roll"), kAngle, false, true);
  }

  void readView(const Node& n, View& view) const {
    requireKind(n, "view", Node::Kind::Table, "a table");
    onlyKeys(n, "view", {"projection", "elevation", "azimuth", "roll", "field"});
    // Must be read before field, whose upper limit depends on the projection. If the key is
    // absent, the one that View starts with counts.
    if (const Node* p = n.find("projection")) {
      choice(*p, "view.projection", {"gnomonic", "equidistant", "equal-area", "stereographic"});
      view.projection = p->text;
    }
    if (const Node* v = n.find("elevation")) view.elevation = single(*v, "view.elevation", {-90.0, 90.0, "within -90 ... 90 degrees"});
    if (const Node* v = n.find("azimuth")) view.azimuth = single(*v, "view.azimuth", kAngle);
    if (const Node* v = n.find("roll")) view.roll = single(*v, "view.roll", kAngle);
    if (const Node* v = n.find("field")) {
      // A gnomonic image grows with the tangent of the angle from its centre, which has no finite
      // value at 90 degrees. The field therefore stops at 179, half of which is 89.5; the other
      // projections may go to 360.
      const bool gnomonic = view.projection == "gnomonic";
      view.field = single(*v, "view.field", gnomonic ? Range{1.0E-3, 179.0, "within 0.001 ... 179 degrees (gnomonic)"}
                                                     : Range{1.0E-3, 360.0, "within 0.001 ... 360 degrees"});
    }
  }

  void readChart(const Node& n, Chart& chart) const {
    requireKind(n, "chart", Node::Kind::Table, "a table");
    onlyKeys(n, "chart", {"area", "foreground", "background", "colours", "horizon", "grid", "postscript", "drawings", "draw"});
    // Leaves the chart's own default in place when the key is absent.
    auto codeOf = [&](std::string_view key, std::int32_t& out) {
      if (const Node* v = n.find(key)) out = code(*v, join("chart", key));
    };
    codeOf("foreground", chart.ifgcol);
    codeOf("background", chart.ibgcol);
    codeOf("colours", chart.icolmod);
    codeOf("horizon", chart.ihoriz);
    codeOf("grid", chart.igrid);
    // Must come before area, whose check of the left and right bounds depends on this code.
    codeOf("postscript", chart.ips);
    codeOf("drawings", chart.idraw);
    if (const Node* d = n.find("draw")) {
      array(*d, "chart.draw", 6, 6);
      for (std::size_t i = 0; i < 6; ++i) chart.nrdraw[i] = static_cast<std::int32_t>(integer(d->items[i], "chart.draw", INT32_MIN, INT32_MAX));
    }
    // The array lists the upper bound before the lower one in both directions: [10, -10, 5, -5]
    // spans -10 ... 10 across and -5 ... 5 up, and passes.
    if (const Node* a = n.find("area")) {
      array(*a, "chart.area", 4, 4);
      std::array<float, 4> v{};  // umax umin vmax vmin
      for (std::size_t i = 0; i < 4; ++i) v[i] = single(a->items[i], "chart.area", kAnyFloat);
      // The parameter checks of the viewing area: vmax sets the scale, the bounds leave room.
      if (!(v[2] >= 1.0E-30f && v[2] <= 1.0E30f))
        fail(a->items[2].pos, "chart.area", "upper bound vmax = " + shortestFloat(v[2]) + " must lie within 1e-30 ... 1e+30: it sets the scale");
      if (!(v[3] < v[2])) fail(a->items[3].pos, "chart.area", "lower bound vmin = " + shortestFloat(v[3]) + " must be below vmax");
      // With postscript code 1 the left and right bounds may be in any order; the vertical bounds
      // are checked in either case.
      if (chart.ips != 1 && !(v[1] < v[0]))
        fail(a->items[1].pos, "chart.area", "left bound umin = " + shortestFloat(v[1]) + " must be below umax");
      chart.area = v;
    }
  }
};

}  // namespace

// The Reader is a temporary that refers to name, which the caller keeps alive for the length of
// the call.
Scene readScene(const Node& root, const std::string& name) { return Reader(name).read(root); }

// The same name goes to the parser and the reader, so syntax faults and scene faults are reported
// alike. The tree is a temporary that lasts until readScene has returned.
Scene readSceneToml(std::string_view text, const std::string& name) { return readScene(parseTomlTree(text, name), name); }

Scene readSceneJson(std::string_view text, const std::string& name) { return readScene(parseJsonTree(text, name), name); }

}  // namespace iceray::scene
