// A film that only takes the rays of some paths: the --path selection in front of the sky image,
// the linear image and the Stokes film, and each --image-layer's pattern in front of its own sky
// image. It classifies the ray's path (paths/classifier.h, memoised per thread) and hands the ray
// on to the film it wraps, which knows nothing of paths; everything else is the wrapped film's.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "iceray/films/film.h"
#include "iceray/paths/classifier.h"

namespace iceray::films {

class PathFilterFilm final : public Film {
 public:
  // layer < 0: the rays the classifier's selection lets through; else those of its layer pattern.
  PathFilterFilm(std::unique_ptr<Film> film, std::shared_ptr<const paths::Classifier> classifier, int layer = -1)
      : film_(std::move(film)), classifier_(std::move(classifier)), layer_(layer) {}

  std::unique_ptr<FilmBlock> makeBlock() const override { return film_->makeBlock(); }
  void take(const FinishedRay& ray, FilmBlock& block) const override {
    const paths::Verdict& v = classifier_->classify(ray.s.pathst.path);
    if (layer_ < 0 ? v.pass : (v.layers >> layer_ & 1u) != 0) film_->take(ray, block);
  }
  void merge(FilmBlock& block) override { film_->merge(block); }
  bool mergesShared() const override { return film_->mergesShared(); }
  bool readsChartPoint() const override { return film_->readsChartPoint(); }
  void mergeShared(FilmBlock& block) override { film_->mergeShared(block); }
  void startPass(const IcerayState& s, FilmOutput& out) override { film_->startPass(s, out); }
  WrittenAt writtenAt() const override { return film_->writtenAt(); }
  bool wholeRun() const override { return film_->wholeRun(); }
  bool streamed() const override { return film_->streamed(); }
  void write(FilmOutput& out) override { film_->write(out); }
  bool failed() const override { return film_->failed(); }
  std::vector<std::string> files() const override { return film_->files(); }
  std::vector<std::string> stoppedNotes() const override { return film_->stoppedNotes(); }

 private:
  std::unique_ptr<Film> film_;
  std::shared_ptr<const paths::Classifier> classifier_;
  int layer_;
};

}  // namespace iceray::films
