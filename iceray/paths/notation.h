// The text form of ray paths: faces joined by '-', crystals by '>', a truncated path ending in
// "-...": "3-5", "1-3-2", "3>3-5". And the names of the populations a path's crystals belong to:
// "class1" to "class11" for the parameter file's crystal classes, a scene's own names otherwise.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "iceray/paths/path.h"

namespace iceray::paths {

// The parts joined, in one allocation (and without the chains of operator+ that GCC 12 misreads
// as overlapping copies).
inline std::string cat(std::initializer_list<std::string_view> parts) {
  std::size_t n = 0;
  for (std::string_view p : parts) n += p.size();
  std::string s;
  s.reserve(n);
  for (std::string_view p : parts) s += p;
  return s;
}

std::string toString(const Path& p);

// The path of a text such as "3-5>1-3"; nullopt with a message in *error when it is not one.
// Every crystal gets population 0.
std::optional<Path> parsePath(std::string_view text, std::string* error = nullptr);

// The population names of a run, by index.
using PopulationNames = std::vector<std::string>;
// class1 ... class11.
PopulationNames parameterFilePopulations();
// The populations of the path's crystals joined by '>' ("class1", "class2>class3").
std::string populationsOf(const Path& p, const PopulationNames& names);

}  // namespace iceray::paths
