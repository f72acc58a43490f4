// Reading a scene from its tree (TOML or JSON text, tree.h) into the scene value, with every check
// the run needs: unknown keys (the keys allowed there and the nearest one), values of the wrong
// type or out of range, each reported as "FILE:LINE:COLUMN: key.path: what is wrong".
#pragma once

#include <string>
#include <string_view>

#include "iceray/scene/scene.h"
#include "iceray/scene/tree.h"

namespace iceray::scene {

// The scene of a tree; throws SceneError at the first fault. NAME names the source in messages.
Scene readScene(const Node& root, const std::string& name);

// The scene of a TOML text (a scene file) or of a JSON text with the same keys.
Scene readSceneToml(std::string_view text, const std::string& name);
Scene readSceneJson(std::string_view text, const std::string& name);

// Levenshtein distance, for the nearest allowed key.
std::size_t editDistance(std::string_view a, std::string_view b);

}  // namespace iceray::scene
