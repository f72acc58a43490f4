// Reading a scene posted as JSON (the same keys and values as the TOML file) into the scene tree.
// JSON values carry no positions: messages then name the key path only.
#pragma once

#include <string>
#include <string_view>

#include "iceray/scene/tree.h"

namespace iceray::scene {

// The tree of a JSON document whose top level is an object; otherwise throws SceneError.
Node parseJsonTree(std::string_view text, const std::string& name);

}  // namespace iceray::scene
