// The server's film: a run's finished rays into its RayRecord (rayrecord.h), the direction of each
// and its path's class (paths/classifier.h: the canonical path of the crystal's symmetry, named in
// the paths' notation, with the populations when the scene has several). Its sums are counts, so
// any worker adds its block once the block is traced; nothing is written at the end: the server
// develops images from the record on request.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "iceray/films/film.h"
#include "iceray/paths/classifier.h"
#include "iceray/paths/notation.h"
#include "iceray/server/rayrecord.h"

namespace iceray::server {

class RayFilm final : public films::Film {
 public:
  class Block final : public films::FilmBlock {
   public:
    explicit Block(std::size_t capacity) : rays(capacity) {}
    void clear() override {}
    RayBlock rays;
  };

  // names: the run's populations (named in a path's class when there are several).
  RayFilm(RayRecord& record, paths::PopulationNames names);
  std::unique_ptr<films::FilmBlock> makeBlock() const override;
  void take(const films::FinishedRay& ray, films::FilmBlock& block) const override;
  void merge(films::FilmBlock& block) override { mergeShared(block); }
  bool mergesShared() const override { return true; }
  void mergeShared(films::FilmBlock& block) override;
  void write(films::FilmOutput&) override {}
  std::vector<std::string> files() const override { return {}; }  // it writes none
  std::vector<std::string> stoppedNotes() const override { return {}; }

 private:
  RayRecord& record_;
  const paths::PopulationNames names_;
  const paths::Classifier classifier_;
};

}  // namespace iceray::server
