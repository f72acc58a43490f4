// The server's film.
#include "iceray/server/rayfilm.h"

#include "iceray/run/blockstreams.h"

namespace iceray::server {

std::unique_ptr<films::FilmBlock> RayFilm::makeBlock() const { return makeBlock(nullptr); }

std::unique_ptr<RayFilm::Block> RayFilm::makeBlock(const FacePath* path) const {
  return std::make_unique<Block>(static_cast<std::size_t>(run::kBlockRays), path);
}

void RayFilm::take(const films::FinishedRay& ray, films::FilmBlock& block) const {
  auto& b = static_cast<Block&>(block);
  // One convex crystal's faces make a path; after several crystals (a layer) none is recorded.
  if (convexScene_ && b.path != nullptr && ray.s.viewst.imult == 1 && b.path->count > 0) {
    b.rays.addFaces(record_, ray.s.rayst.av3, b.path->face, b.path->count);
  } else {
    b.rays.add(record_, ray.s.rayst.av3, PathKey{});
  }
}

void RayFilm::mergeShared(films::FilmBlock& block) { record_.merge(static_cast<Block&>(block).rays); }

}  // namespace iceray::server
