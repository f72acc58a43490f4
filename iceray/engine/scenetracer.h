// The crystals of a scene run that holds convex crystals: its populations (each a parameter file's
// class, traced by that class's walk, or a convex crystal with its orientation law, traced by the
// convex walk), drawn by weight for every crystal a ray meets, and the light's list of wavelengths.
// Built once before the rays, read-only while tracing (shared by the workers of a parallel run);
// what a tracer changes per ray is in its ConvexScratch. A run without it (the parameter file's, or
// a scene of class presets only) draws the classes as before.
#pragma once

#include <cstdint>
#include <vector>

#include "iceray/crystal/convexwalk.h"
#include "iceray/engine/wavelength.h"

namespace iceray {

inline constexpr int kMaxScenePopulations = 12;

struct ScenePopulation {
  std::int32_t cls = 0;  // 1..11: the parameter file's class; 0: the convex crystal below
  ConvexCrystal convex;
};

struct SceneCrystals {
  std::int32_t count = 0;
  ScenePopulation pop[kMaxScenePopulations];
  float cumw[kMaxScenePopulations] = {};  // cumulative shares, the last 1
  // light.wavelengths: a ray takes one of them, each as likely, with ice's index there.
  std::vector<SpectralSample> wavelengths;

  // The population of uniform number r: the first whose cumulative share exceeds r (rounding can
  // leave the last just below r: the last population with a share then).
  std::int32_t draw(float r) const {
    for (std::int32_t i = 0; i < count; ++i)
      if (cumw[i] > r) return i;
    for (std::int32_t i = count - 1; i > 0; --i)
      if (cumw[i] > cumw[i - 1]) return i;
    return 0;
  }
  // The wavelength of uniform number r in (0, 1).
  SpectralSample wavelength(float r) const {
    auto k = static_cast<std::size_t>(r * static_cast<float>(wavelengths.size()));
    return wavelengths[k < wavelengths.size() ? k : wavelengths.size() - 1];
  }
};

// One population as the scene gives it: a weight and either a class or a convex crystal.
struct PopulationEntry {
  float weight = 1.0f;
  std::int32_t cls = 0;
  CrystalShape crystal;
  OrientationLaw orientation;
};

// The populations with their shares divided by their sum (positive), and the wavelengths (nm) with
// ice's index at each.
void buildSceneCrystals(const std::vector<PopulationEntry>& pops, const std::vector<float>& wavelengthsNm,
                        SceneCrystals& out);

}  // namespace iceray
