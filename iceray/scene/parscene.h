// The parameter file's run as a scene and back: the scene of the 36 values read from a parameter
// file (every class with a weight a preset = "class" population, the view and the chart's codes),
// its text (--print-scene), and the parameter values of a scene whose populations are all class
// presets. A printed scene read back gives the parameter file's values bit for bit, so it runs as
// the parameter file does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "iceray/runvalue/parfile.h"
#include "iceray/runvalue/runvalue.h"
#include "iceray/scene/scene.h"

namespace iceray::scene {

// The scene of a parameter file's values (as readParameters left them, before they are derived).
Scene sceneOfParameters(const RunSpec& runSpec, const ParTitles& titles);

// The scene as a TOML scene file. Class presets only (the printer of the parameter file's
// scenes); throws std::invalid_argument for a title that is not UTF-8 text.
std::string printScene(const Scene& sc, const std::string& source);

// Puts the scene's values where readParameters puts the parameter file's (titles, class tables,
// tau, sun, rays, seed, view, chart). The scene must hold class presets only. NAME names the scene
// in the run's messages.
void applyScene(const Scene& sc, RunSpec& runSpec, ParTitles& titles, const std::string& name);

// The run value of a scene, as readRunSpec builds the parameter file's: the start-up constants, the
// class presets in the classes' tables and the other populations and wavelengths for the scene
// tracer (scenerun.h), the sun's disc and the light's index, --rays applied, derived. The scene's
// own checks stand for the parameter checks.
RunSpec runSpecOfScene(const Scene& sc, const std::string& name, std::optional<std::int32_t> rays, ParTitles& titles);

// A float as a TOML number that reads back (as a double, then rounded to single) to the same
// float: the shortest such text, with ".0" where TOML would otherwise read an integer.
std::string floatText(float v);

// The chart's viewing area of a scene without [chart].area: the view's field across the height
// (chart radius 1 is 90 degrees from the centre, 45 in the gnomonic chart), 4:3 wide.
std::array<float, 4> chartArea(const Scene& sc);

// The chart's projection code (iproj): 0 for a gnomonic view, else 1 (equidistant).
std::int32_t chartProjection(const Scene& sc);

}  // namespace iceray::scene
