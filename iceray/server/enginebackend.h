// The engine behind `iceray serve`: a request's scene read by the scene reader (the same checks and
// messages as a scene file), turned into the run value as the program does for --scene
// (runSpecOfScene), and traced by the engine's tracer on workers that own their state, a block of
// rays at a time with the block's own random stream, into the server's film (rayfilm.h): a
// direction histogram and a census of the convex crystals' face paths, from which images are
// developed on request. No text layer, graphics or console is involved.
#pragma once

#include "iceray/server/backend.h"

namespace iceray::server {

class EngineBackend : public Backend {
 public:
  explicit EngineBackend(int threads) : threads_(threads) {}
  std::variant<std::unique_ptr<Run>, SceneError> prepare(const SceneSource& scene, std::uint64_t maxRays,
                                                          bool paths, Polarisation polarisation) const override;
  std::string sceneKeys() const override;
  std::string name() const override { return "engine"; }

 private:
  int threads_;
};

// The JSON of a TOML scene text (the scene tree's values with the same keys), for the page's editor.
std::string jsonOfTomlScene(const std::string& text, const std::string& name);

}  // namespace iceray::server
