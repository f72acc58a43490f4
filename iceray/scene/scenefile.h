// A scene file on disk and what the program does with it: read and check it, and fit it to the run
// the parameter file's engine traces (its class presets, light and view).
#pragma once

#include <string>

#include "iceray/cli.h"
#include "iceray/scene/scene.h"

namespace iceray::scene {

// The scene in the file (TOML; a name ending in .json: JSON). Throws SceneError for a file that
// cannot be read, does not parse or does not check.
Scene loadSceneFile(const std::string& path);

// Throws SceneError when the scene asks for what the run cannot trace: populations that are not
// class presets (convex crystals with orientation laws) or a list of wavelengths.
void requireClassRun(const Scene& sc, const std::string& name);

// The command line's settings with the scene's in the places the command line leaves open: the
// image projection of [view] (equal-area, stereographic: the chart stays equidistant) and a solar
// spectrum.
Settings settingsWithScene(const Scene& sc, Settings settings);

}  // namespace iceray::scene
