// A scene file on disk: read and check it, and the command line's settings it fills in.
#pragma once

#include <string>

#include "iceray/app/cli.h"
#include "iceray/scene/scene.h"

namespace iceray::scene {

// The scene in the file (TOML; a name ending in .json: JSON). Throws SceneError for a file that
// cannot be read, does not parse or does not check.
Scene loadSceneFile(const std::string& path);

// The command line's settings with the scene's in the places the command line leaves open: the
// image projection of [view] (equal-area, stereographic: the chart stays equidistant) and a solar
// spectrum or a list of wavelengths.
Settings settingsWithScene(const Scene& sc, Settings settings);

}  // namespace iceray::scene
