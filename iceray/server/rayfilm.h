// The server's film: a run's finished rays into its RayRecord (rayrecord.h), the direction of each
// and, for a ray that met one convex crystal, the faces its walk met. Its sums are counts, so any
// worker adds its block once the block is traced; nothing is written at the end: the server
// develops images from the record on request.
#pragma once

#include "iceray/crystal/convexwalk.h"
#include "iceray/films/film.h"
#include "iceray/server/rayrecord.h"

namespace iceray::server {

class RayFilm final : public films::Film {
 public:
  // A block of one worker; `path` is that worker's face path (its convex scratch).
  class Block final : public films::FilmBlock {
   public:
    Block(std::size_t capacity, const FacePath* path) : rays(capacity), path(path) {}
    void clear() override {}
    RayBlock rays;
    const FacePath* path;
  };

  RayFilm(RayRecord& record, bool convexScene) : record_(record), convexScene_(convexScene) {}
  std::unique_ptr<films::FilmBlock> makeBlock() const override;
  // A block for the worker whose face path is `path`.
  std::unique_ptr<Block> makeBlock(const FacePath* path) const;
  void take(const films::FinishedRay& ray, films::FilmBlock& block) const override;
  void merge(films::FilmBlock& block) override { mergeShared(block); }
  bool mergesShared() const override { return true; }
  void mergeShared(films::FilmBlock& block) override;
  void write(films::FilmOutput&) override {}

 private:
  RayRecord& record_;
  const bool convexScene_;
};

}  // namespace iceray::server
