// Patterns over ray paths, the language of --path and --image-layer:
//   3-5        the class of 3-5: every path the crystal's symmetries make equal to it (4-6, 8-4, ...)
//   =3-5       that one path only
//   3-*-5      '*' stands for any run of faces, none included: 3-5, 3-1-5, 3-4-2-5 and their class
//   1-*        every path that enters through a basal face
//   class2:3-5 the crystal of that population only (a scene's population name, or class1..class11)
//   3>3-5      two crystals: an outer reflection off a prism face, then the 22-degree path
//   !3-5       every path but the class of 3-5 (excludes, in a selection)
// '*' does not cross '>': a pattern has as many crystals as the paths it matches. A selection of
// patterns (--path given several times) lets a path through when it matches any of the patterns
// without '!' (or there is none) and none of those with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "iceray/paths/notation.h"
#include "iceray/paths/path.h"

namespace iceray::paths {

inline constexpr std::uint8_t kAnyRun = 255;  // '*' in a pattern's faces

class Pattern {
 public:
  // The pattern of text, its population names looked up in `names`; nullopt with a message.
  static std::optional<Pattern> parse(std::string_view text, const PopulationNames& names, std::string* error);

  bool matches(const Path& p) const;
  bool excludes() const { return exclude_; }
  const std::string& text() const { return text_; }

 private:
  struct Crystal {
    int population = -1;  // -1: any
    // The crystal's faces as written and, unless exact, every distinct image under the symmetries.
    std::vector<std::vector<std::uint8_t>> images;
  };
  std::string text_;
  bool exclude_ = false;
  std::vector<Crystal> crystals_;
};

class Selection {
 public:
  void add(Pattern p) { (p.excludes() ? excludes_ : includes_).push_back(std::move(p)); }
  bool empty() const { return includes_.empty() && excludes_.empty(); }
  bool passes(const Path& p) const {
    bool in = includes_.empty();
    for (const Pattern& q : includes_)
      if (!in && q.matches(p)) in = true;
    if (!in) return false;
    for (const Pattern& q : excludes_)
      if (q.matches(p)) return false;
    return true;
  }

 private:
  std::vector<Pattern> includes_, excludes_;
};

}  // namespace iceray::paths
