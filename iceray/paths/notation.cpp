/*
 * Writes paths and their populations as text and reads paths back. The two directions are not full
 * inverses: parsePath refuses "none" and the mark of a truncated path, and populations are not
 * part of a path's text.
 */
#include "iceray/paths/notation.h"

#include <charconv>

namespace iceray::paths {

std::string toString(const Path& p) {
  if (p.n == 0 && p.truncated == 0) return "none";  // a ray that met no crystal
  std::string s;
  bool dash = false;
  for (int i = 0; i < p.n; ++i) {
    if (p.entry[i] == kNextCrystal) {
      s += '>';
      dash = false;
      continue;
    }
    if (dash) s += '-';
    s += std::to_string(p.entry[i]);
    dash = true;
  }
  if (p.truncated) s += "-...";
  return s;
}

std::optional<Path> parsePath(std::string_view text, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<Path> {
    if (error) *error = why;
    return std::nullopt;
  };
  Path p;
  bool newCrystal = true;
  std::size_t i = 0;
  if (text.empty()) return fail("empty path");
  for (;;) {
    int f = 0;
    const char* b = text.data() + i;
    const char* e = text.data() + text.size();
        // The digit test comes first because from_chars would accept a minus sign: in "3--5" the
        // error is then a missing number at "-5". A text ending in a separator arrives here with b
        // == e and fails too.
        const auto [end, ec] = (b == e || *b < '0' || *b > '9') ? std::from_chars_result{b, std::errc::invalid_argument} : std::from_chars(b, e, f);
    if (ec != std::errc() || end == b) return fail(cat({"\"", text, "\": a face number expected at \"", text.substr(i), "\""}));
    if (!isFace(f)) return fail(cat({"\"", std::to_string(f), "\" is not a face (1-8, 13-18, 23-28)"}));
    i = static_cast<std::size_t>(end - text.data());
    if (p.n >= kMaxPathEntries) return fail("longer than " + std::to_string(kMaxPathEntries) + " entries");
    // enterCrystal adds the separator entry itself, so "3>3-5" becomes the entries 3, 0, 3, 5 with
    // two crystals.
    if (newCrystal) {
      p.enterCrystal(static_cast<std::uint8_t>(f), 0);
    } else {
      p.addFace(static_cast<std::uint8_t>(f));
    }
    if (i == text.size()) return p;
    newCrystal = text[i] == '>';
    if (text[i] != '-' && text[i] != '>') return fail(cat({"\"", text, "\": '-' or '>' expected at \"", text.substr(i), "\""}));
    ++i;
  }
}

PopulationNames parameterFilePopulations() {
  PopulationNames names;
  for (int k = 1; k <= 11; ++k) names.push_back("class" + std::to_string(k));
  return names;
}

std::string populationsOf(const Path& p, const PopulationNames& names) {
  std::string s;
  for (int c = 0; c < p.crystals; ++c) {
    if (c > 0) s += '>';
    // Crystals from the eighth on share the last slot, so they all show the population stored
    // there last.
    const std::uint8_t k = p.population[std::min(c, kMaxPathCrystals - 1)];
    // Indices start at 0 and names at 1: index 11 with only eleven names gives "population12".
    s += k < names.size() ? names[k] : "population" + std::to_string(k + 1);
  }
  return s;
}

}  // namespace iceray::paths
