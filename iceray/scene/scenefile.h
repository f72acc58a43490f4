// A scene file on disk: read and check it.
#pragma once

#include <string>

#include "iceray/scene/scene.h"

namespace iceray::scene {

// The scene in the file (TOML; a name ending in .json: JSON). Throws SceneError for a file that
// cannot be read, does not parse or does not check.
Scene loadSceneFile(const std::string& path);

}  // namespace iceray::scene
