// The image by path (--image-paths FILE.png, --paths-top K) as a film: every finished ray the sky
// image would show, recorded with its path class into the block (class numbers of the block, as a
// census block gives them); the blocks merged in block order into the run's classes (the first
// paths::Census::kMaxClasses met) and render::PathImage, which colours the K brightest classes,
// greys the rest and draws the legend. Per-pixel counts are kept for the kImageClasses classes
// with the most rays in the first kChooseAfterBlocks blocks (their hits held until then, so those
// classes are counted from the first ray): a class that is among the brightest at the end is
// among them after 65536 rays unless its share is below about a per cent. The same bytes for
// every thread count.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "iceray/films/film.h"
#include "iceray/films/imagefilm.h"
#include "iceray/paths/census.h"
#include "iceray/paths/classifier.h"
#include "iceray/render/pathimage.h"

namespace iceray::films {

class PathImageFilm final : public Film {
 public:
  // geometry: a sky-image film of the image's settings (its pixels and geometry; never written).
  // populationNamed: label each path with its population (a run of several populations).
  PathImageFilm(std::unique_ptr<ImageFilm> geometry, std::shared_ptr<const paths::Classifier> classifier,
                paths::PopulationNames names, bool populationNamed, std::string path, std::int32_t top,
                double exposure, std::int32_t threads, const float sun[3]);

  std::unique_ptr<FilmBlock> makeBlock() const override;
  void take(const FinishedRay& ray, FilmBlock& block) const override;
  void merge(FilmBlock& block) override;
  bool readsChartPoint() const override { return false; }  // the image film's pixelOf decides
  void write(FilmOutput& out) override;
  std::vector<std::string> files() const override { return {path_}; }
  std::vector<std::string> stoppedNotes() const override { return {path_ + " their image by path"}; }

 private:
  std::unique_ptr<ImageFilm> geometry_;
  std::shared_ptr<const paths::Classifier> classifier_;
  paths::PopulationNames names_;
  bool populationNamed_;
  std::string path_;
  std::int32_t top_;
  double exposure_;
  std::int32_t threads_;
  float sun_[3];
  static constexpr std::int32_t kChooseAfterBlocks = 16;
  struct Hit {
    std::int32_t cls;  // the run's class, -1 past the cap
    std::int32_t pixel;
  };
  void choose();
  std::int32_t slotOf(std::int32_t cls) const;

  paths::Census classes_;
  render::PathImage image_;
  std::vector<std::int32_t> remap_;
  std::vector<std::uint64_t> rays_;     // the image's rays per class
  bool chosen_ = false;
  std::int32_t blocks_ = 0;
  std::vector<Hit> early_;              // the hits before the classes are chosen
  std::vector<std::int32_t> slot_;      // per class: its slot in image_, or -1
  std::vector<std::int32_t> slotClass_; // per slot: its class
};

}  // namespace iceray::films
