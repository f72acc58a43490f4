// A scene's crystals for the run: the populations and wavelengths that the parameter file's tables
// cannot hold (convex crystals with orientation laws, a list of wavelengths) go to the scene tracer
// (scenetracer.h); the class presets go where the parameter file's classes go.
#pragma once

#include <memory>

#include "iceray/scene/scene.h"
#include "iceray/engine/scenetracer.h"

namespace iceray {

// The scene tracer's populations (every population of the scene, in order, class presets
// included) and wavelengths; none when the scene holds class presets only and one index or the
// solar spectrum: that scene runs as its parameter file.
std::unique_ptr<SceneCrystals> sceneCrystalsOf(const scene::Scene& sc);

// The scene with its class presets only, for the parameter file's tables; a scene of convex crystals
// only gets one class-1 placeholder (its weight is never drawn: the scene tracer draws).
scene::Scene classPart(const scene::Scene& sc);

}  // namespace iceray
