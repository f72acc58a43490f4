// The server's film.
#include "iceray/server/rayfilm.h"

#include "iceray/crystal/polarisation.h"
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
  // The ray's Stokes vector in its sky frame, as the program's Stokes image measures it
  // (render::StokesImage::measure): with the carried polarisation vector the field is evec.
  Stokes st;
  if (record_.keepsStokes()) {
    Polphys field = ray.s.polphys;
    if (ray.s.polphys.physical == 0) {
      for (int j = 0; j < 3; ++j) field.fre[j] = ray.s.polar.evec[j], field.fim[j] = 0.0f;
    }
    float up[3], right[3];
    skyFrame(ray.s.rayst.av3, up, right);
    st = RayStokes(ray.s.rayst.av3, field, up, right);
  }
  b.rays.addClass(
      record_, ray.s.rayst.av3, v.keyHash,
      [&] {
        std::string name = paths::toString(v.key);
        if (names_.size() > 1) name += " (" + paths::populationsOf(v.key, names_) + ")";
        return name;
      },
      st, ray.s.specst.nm);
}

void RayFilm::mergeShared(films::FilmBlock& block) { record_.merge(static_cast<Block&>(block).rays); }

}  // namespace iceray::server
