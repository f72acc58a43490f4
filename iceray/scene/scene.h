// A scene: a halo display as a person describes it in a scene file (TOML, or JSON with the same
// keys): the sun, the light, how many crystals a ray meets, up to twelve weighted crystal
// populations (the parameter file's classes, or convex crystals with orientation laws), the view of
// the images and the parameter file's chart. Plain values, read and checked once (sceneread.h);
// the crystal-level types are the crystal room's (iceray/crystal/scenecrystal.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "iceray/crystal/scenecrystal.h"
#include "iceray/scene/tree.h"

namespace iceray::scene {

inline constexpr int kMaxPopulations = 12;
inline constexpr int kMaxPopulationPaths = 32;  // patterns in a population's paths

// preset = "class": crystal class 1..11 of the parameter file with its five numbers, traced by the
// parameter file's walk.
struct ClassPreset {
  std::int32_t cls = 1;
  float ratio = 1.0f, ang1 = 0.0f, ang2 = 0.0f, hvar1 = 2.0f, hvar3 = 2.0f;
  bool operator==(const ClassPreset&) const = default;
};

struct Population {
  std::string name;
  float weight = 1.0f;  // a share; the run divides the shares by their sum
  std::optional<ClassPreset> classPreset;
  CrystalShape crystal;
  OrientationLaw orientation;
  // The orientation preset and tilt as written (the law above is PresetLaw's, with the zenith,
  // azimuth and roll given beside the preset in their place).
  std::optional<OrientationPreset> preset;
  float tilt = 0.0f;
  // The ray-path selection of the population's crystals in the images (paths/pattern.h), as
  // written: one crystal's faces each, no population name, no '>'. Empty: every path.
  std::vector<std::string> paths;
  SourcePos pos;  // of the population's table, for messages of the run's set-up
};

// How a ray gets its refractive index.
struct Light {
  enum class Kind { Default, Index, Solar, Wavelengths } kind = Kind::Default;
  float index = 1.331f;             // Index (Default: the program's ice, 1.331, or the colour mode's)
  std::vector<float> wavelengths;   // Wavelengths, nm: a ray takes one of them at random
  SourcePos pos;
};

// The view of the sky image, the linear image and the Stokes cube (the command line's --projection
// wins over projection). Unset values follow the chart.
struct View {
  std::optional<std::string> projection;  // gnomonic | equidistant | equal-area | stereographic
  std::optional<float> elevation;         // the view centre's elevation; unset: the sun's
  float azimuth = 0.0f, roll = 0.0f;
  std::optional<float> field;             // degrees across the image's height
};

// The parameter file's chart, screen and analysis (its lines 23 to 36), with its codes.
struct Chart {
  std::optional<std::int32_t> iproj;  // 0 gnomonic, other equidistant; unset: from the view
  std::optional<std::array<float, 4>> area;  // umax umin vmax vmin; unset: from the view's field
  std::int32_t ifgcol = 1, ibgcol = 0, icolmod = 0;
  std::int32_t ihoriz = 0, igrid = 0, ips = 1, idraw = 0;
  std::array<std::int32_t, 6> nrdraw = {1, 2, 3, 4, 5, 6};
};

struct Scene {
  std::string title1, title2;  // the two title lines (each at most 80 characters)
  std::int32_t rays = 1000000;
  std::uint16_t seed = 0;
  float sunElevation = 0.0f;  // degrees
  float sunDiameter = 0.5f;   // degrees, a uniform disc
  Light light;
  // Above 0: a layer of that optical thickness; 0 or below: minus the number of crystals a ray
  // meets (the parameter file's tau).
  float tau = -1.0f;
  std::vector<Population> populations;
  View view;
  Chart chart;

  // Every population is a class preset: the parameter file's run.
  bool onlyClassPresets() const {
    for (const Population& p : populations)
      if (!p.classPreset) return false;
    return true;
  }
};

}  // namespace iceray::scene
