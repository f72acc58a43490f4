// The error of a scene file that cannot be run: one line "FILE:LINE:COLUMN: key.path: what is
// wrong" (the position left out when the format gives none, the key path when the fault is in the
// syntax). The program writes it and ends with exit status 1 before any ray.
#pragma once

#include <stdexcept>
#include <string>

#include "iceray/scene/tree.h"

namespace iceray::scene {

class SceneError : public std::runtime_error {
 public:
  explicit SceneError(const std::string& message) : std::runtime_error(message) {}
};

// "FILE:LINE:COLUMN: path: what" (or "FILE: path: what" without a position; no "path: " when empty).
std::string errorMessage(const std::string& file, SourcePos pos, const std::string& path, const std::string& what);

}  // namespace iceray::scene
