/*
 * Prepares a checked scene for the run. sceneCrystalsOf flattens the populations into entries and
 * builds the scene tracer's data from them, or returns null when it is not needed. classPart
 * copies the scene and filters that copy. Neither changes the scene it is given or depends on the
 * other.
 */
#include "iceray/scene/scenerun.h"

namespace iceray {

std::unique_ptr<SceneCrystals> sceneCrystalsOf(const scene::Scene& sc) {
  const bool wavelengths = sc.light.kind == scene::Light::Kind::Wavelengths;
  if (sc.onlyClassPresets() && !wavelengths) return nullptr;
  std::vector<PopulationEntry> pops;
  for (const scene::Population& p : sc.populations) {
    PopulationEntry q;
    q.weight = p.weight;
    // 0 lies outside the preset classes 1 ... 11 and so marks a convex crystal.
    q.cls = p.classPreset ? p.classPreset->cls : 0;
    q.crystal = p.crystal;
    q.orientation = p.orientation;
    pops.push_back(q);
  }
  auto out = std::make_unique<SceneCrystals>();
  buildSceneCrystals(pops, wavelengths ? sc.light.wavelengths : std::vector<float>{}, *out);
  return out;
}

scene::Scene classPart(const scene::Scene& sc) {
  scene::Scene c = sc;
  c.populations.clear();
  for (const scene::Population& p : sc.populations)
    if (p.classPreset) c.populations.push_back(p);
  // Keeps the result from having an empty population list.
  if (c.populations.empty()) {
    scene::Population placeholder;
    placeholder.classPreset = scene::ClassPreset{};
    c.populations.push_back(placeholder);
  }
  return c;
}

}  // namespace iceray
