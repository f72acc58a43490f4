// Reading a scene's TOML text into the scene tree (tree.h), with the positions of keys and values.
#pragma once

#include <string>
#include <string_view>

#include "iceray/scene/tree.h"

namespace iceray::scene {

// The tree of a TOML document; a text that is not TOML throws SceneError "NAME:LINE:COLUMN: what
// the parser found". NAME names the text in messages (the file as given).
Node parseTomlTree(std::string_view text, const std::string& name);

}  // namespace iceray::scene
