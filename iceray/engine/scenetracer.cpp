#include "iceray/engine/scenetracer.h"

#include "iceray/render/wavelengths.h"

namespace iceray {

void buildSceneCrystals(const std::vector<PopulationEntry>& pops, const std::vector<float>& wavelengthsNm,
                        SceneCrystals& out) {
  out.count = 0;
  double sum = 0.0;
  for (const PopulationEntry& p : pops) sum += p.weight;
  double cum = 0.0;
  for (const PopulationEntry& p : pops) {
    if (out.count == kMaxScenePopulations) break;
    ScenePopulation& q = out.pop[out.count];
    q.cls = p.cls;
    if (p.cls == 0) q.convex = MakeConvexCrystal(p.crystal, p.orientation);
    cum += p.weight;
    out.cumw[out.count] = static_cast<float>(cum / sum);
    ++out.count;
  }
  if (out.count > 0) out.cumw[out.count - 1] = 1.0f;
  out.wavelengths.clear();
  for (float nm : wavelengthsNm) out.wavelengths.push_back({nm, static_cast<float>(render::iceIndex(nm))});
}

}  // namespace iceray
