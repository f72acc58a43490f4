// The parameter file's run as a scene and back: the scene of the 36 values read from a parameter
// file (every class with a weight a preset = "class" population, the view and the chart's codes),
// its text (--print-scene), and the parameter values of a scene whose populations are all class
// presets. A printed scene read back gives the parameter file's values bit for bit, so it runs as
// the parameter file does.
#pragma once

#include <string>

#include "iceray/program.h"
#include "iceray/scene/scene.h"

namespace iceray::scene {

// The scene of the parameter values in p (as readParameters left them).
Scene sceneOfParameters(const Program& p);

// The scene as a TOML scene file. Class presets only (the printer of the parameter file's
// scenes); throws std::invalid_argument for a title that is not UTF-8 text.
std::string printScene(const Scene& sc, const std::string& source);

// Puts the scene's values where readParameters puts the parameter file's (titles, class tables,
// tau, sun, rays, view, chart). The scene must hold class presets only. NAME names the scene in
// the parameter checks' messages.
void applyScene(const Scene& sc, Program& p, const std::string& name);

// A float as a TOML number that reads back (as a double, then rounded to single) to the same
// float: the shortest such text, with ".0" where TOML would otherwise read an integer.
std::string floatText(float v);

// The chart's viewing area of a scene without [chart].area: the view's field across the height
// (chart radius 1 is 90 degrees from the centre, 45 in the gnomonic chart), 4:3 wide.
std::array<float, 4> chartArea(const Scene& sc);

// The chart's projection code (iproj): 0 for a gnomonic view, else 1 (equidistant).
std::int32_t chartProjection(const Scene& sc);

}  // namespace iceray::scene
