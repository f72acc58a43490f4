// A small stand-in for the engine behind the server, until the scene engine serves it, and for the
// server's own tests: hexagonal prisms of a few orientation presets, rays that enter a face in
// proportion to the area it shows the sun, then at each face refract or reflect (Fresnel,
// unpolarised) and leave through a face drawn in proportion to the area it shows the ray inside (a
// convex crystal's exit-face law for a ray that has forgotten where it entered). That gives the
// 22 and 46 degree halos, parhelia, arcs and the parhelic circle at their true places, with paths
// named by face numbers (1, 2 the basal faces, 3 to 8 the prism faces) and folded by the prism's
// symmetry. It reads the scene keys it knows from JSON and refuses the others by key path.
#pragma once

#include "iceray/server/backend.h"

namespace iceray::server {

class StandInBackend : public Backend {
 public:
  explicit StandInBackend(int threads) : threads_(threads) {}
  std::variant<std::unique_ptr<Run>, SceneError> prepare(const SceneSource& scene, std::uint64_t maxRays,
                                                          bool paths, Polarisation polarisation) const override;
  std::string sceneKeys() const override;
  std::string name() const override { return "stand-in"; }

 private:
  int threads_;
};

// The TOML text of a JSON scene: top-level values, then tables and arrays of tables.
std::string tomlOfJson(const nlohmann::json& scene);

}  // namespace iceray::server
