// The server's film.
#include "iceray/server/rayfilm.h"

#include "iceray/engine/blockstreams.h"

namespace iceray::server {

RayFilm::RayFilm(RayRecord& record, paths::PopulationNames names)
    : record_(record), names_(std::move(names)), classifier_(paths::Selection{}, {}) {}

std::unique_ptr<films::FilmBlock> RayFilm::makeBlock() const {
  return std::make_unique<Block>(static_cast<std::size_t>(run::kBlockRays));
}

void RayFilm::take(const films::FinishedRay& ray, films::FilmBlock& block) const {
  auto& b = static_cast<Block&>(block);
  if (ray.s.pathst.on == 0) return b.rays.add(record_, ray.s.rayst.av3, PathKey{});
  const paths::Verdict& v = classifier_.classify(ray.s.pathst.path);
  b.rays.addClass(record_, ray.s.rayst.av3, v.keyHash, [&] {
    std::string name = paths::toString(v.key);
    if (names_.size() > 1) name += " (" + paths::populationsOf(v.key, names_) + ")";
    return name;
  });
}

void RayFilm::mergeShared(films::FilmBlock& block) { record_.merge(static_cast<Block&>(block).rays); }

}  // namespace iceray::server
