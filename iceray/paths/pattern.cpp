/*
 * Parses the text of a path pattern and tests ray paths against it. Parsing works out the symmetry
 * images of each crystal's faces once and stores them, so a match only compares faces with the
 * stored lists. A match cuts the path at its crystal separators and needs one image to fit each
 * piece, and each crystal may fit by a different symmetry. A leading '!' is only recorded here;
 * Selection acts on it.
 */
#include "iceray/paths/pattern.h"

#include <algorithm>
#include <charconv>

#include "iceray/paths/symmetry.h"

namespace iceray::paths {

namespace {

// Glob match of faces f[0..nf) against pattern q[0..nq) with kAnyRun for any run of faces. A
// truncated path's dropped faces can only be matched by a trailing '*'.
bool glob(const std::uint8_t* f, int nf, bool truncated, const std::uint8_t* q, int nq) {
  // A truncated 3-5 fails against the pattern 3-5, since more faces may have followed, but passes
  // 3-*.
  if (nq == 0) return nf == 0 && !truncated;
  if (q[0] == kAnyRun) {
    if (nq == 1) return true;
    // Tries each length for the run, k = 0 being the empty one: 3-*-5 takes 3-5 with k = 0 and
    // 3-1-5 with k = 1.
    for (int k = 0; k <= nf; ++k)
      if (glob(f + k, nf - k, truncated, q + 1, nq - 1)) return true;
    return false;
  }
  return nf > 0 && f[0] == q[0] && glob(f + 1, nf - 1, truncated, q + 1, nq - 1);
}

}  // namespace

std::optional<Pattern> Pattern::parse(std::string_view text, const PopulationNames& names, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<Pattern> {
    if (error) *error = cat({"\"", text, "\": ", why});
    return std::nullopt;
  };
  Pattern pat;
  pat.text_ = std::string(text);
  std::string_view t = text;
  if (!t.empty() && t[0] == '!') {
    pat.exclude_ = true;
    t.remove_prefix(1);
  }
  // Read once, after '!', so '=' holds for every crystal of the pattern.
  bool exact = false;
  if (!t.empty() && t[0] == '=') {
    exact = true;
    t.remove_prefix(1);
  }
  if (t.empty()) return fail("no faces");
  for (;;) {
    const std::size_t gt = t.find('>');
    std::string_view part = t.substr(0, gt);
    Crystal c;
    if (const std::size_t colon = part.find(':'); colon != std::string_view::npos) {
      const std::string name(part.substr(0, colon));
      const auto it = std::find(names.begin(), names.end(), name);
      if (it == names.end()) {
        std::string known;
        for (const std::string& n : names) known += (known.empty() ? "" : ", ") + n;
        return fail(cat({"unknown population \"", name, "\" (the populations are ", known, ")"}));
      }
      c.population = static_cast<int>(it - names.begin());
      part.remove_prefix(colon + 1);
    }
    std::vector<std::uint8_t> faces;
    for (std::size_t i = 0;;) {
      if (i < part.size() && part[i] == '*') {
        faces.push_back(kAnyRun);
        ++i;
      } else {
        int f = 0;
        const char* b = part.data() + i;
        const char* e = part.data() + part.size();
        // The digit test comes first because from_chars accepts a minus sign: 3--5 fails at its
        // second '-'. The b == e test catches a trailing '-' as in "3-".
        const auto [end, ec] = (b == e || *b < '0' || *b > '9') ? std::from_chars_result{b, std::errc::invalid_argument} : std::from_chars(b, e, f);
        if (ec != std::errc() || end == b) return fail(cat({"a face number or '*' expected at \"", part.substr(i), "\""}));
        if (!isFace(f)) return fail(std::to_string(f) + " is not a face (1-8, 13-18, 23-28)");
        faces.push_back(static_cast<std::uint8_t>(f));
        i = static_cast<std::size_t>(end - part.data());
      }
      if (i == part.size()) break;
      if (part[i] != '-') return fail(cat({"'-' expected at \"", part.substr(i), "\""}));
      ++i;
    }
    if (faces.size() > static_cast<std::size_t>(kMaxPathEntries)) return fail("too many faces");
    c.images.push_back(faces);
    // Different elements can give the same image: 3-5 has 12 images, not 24, as the end swap
    // leaves prism faces alone. '*' is no face and stays as it is.
    if (!exact) {
      for (int g = 1; g < kSymmetries; ++g) {
        std::vector<std::uint8_t> img = faces;
        for (std::uint8_t& f : img)
          if (f != kAnyRun) f = transformFace(f, g);
        if (std::find(c.images.begin(), c.images.end(), img) == c.images.end()) c.images.push_back(img);
      }
    }
    pat.crystals_.push_back(std::move(c));
    if (gt == std::string_view::npos) break;
    t.remove_prefix(gt + 1);
  }
  if (pat.crystals_.size() > static_cast<std::size_t>(kMaxPathCrystals)) return fail("too many crystals");
  return pat;
}

bool Pattern::matches(const Path& p) const {
  if (p.crystals != crystals_.size()) return false;
  int i0 = 0;
  for (std::size_t c = 0; c < crystals_.size(); ++c) {
    int i1 = i0;
    while (i1 < p.n && p.entry[i1] != kNextCrystal) ++i1;
    const Crystal& q = crystals_[c];
    // A population of -1 skips this test, so a crystal without a name accepts any population.
    if (q.population >= 0 && p.population[std::min<std::size_t>(c, kMaxPathCrystals - 1)] != q.population) return false;
    // Only the last crystal of a truncated path lost faces.
    const bool truncated = p.truncated != 0 && i1 == p.n;
    bool any = false;
    for (const auto& img : q.images)
      if (glob(p.entry + i0, i1 - i0, truncated, img.data(), static_cast<int>(img.size()))) {
        any = true;
        break;
      }
    if (!any) return false;
    // Steps over the separator: 3>3-5 is stored as 3, separator, 3, 5 and gives the pieces [0,1)
    // and [2,4).
    i0 = i1 + 1;
  }
  return true;
}

}  // namespace iceray::paths
