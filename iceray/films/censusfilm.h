// The census of ray paths (--paths-report FILE.csv or FILE.json) as a film: every finished ray the
// chart marks (outside the analysis's recording run and the drawing mode), over the sky or in the
// --region, counted by its path class (paths/census.h) in the block's census; the blocks merged
// in block order, so the report is the same for every thread count. Behind the --path selection
// (pathfilter.h) it counts the rays the selection lets through, those the images show.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "iceray/films/film.h"
#include "iceray/paths/census.h"
#include "iceray/paths/classifier.h"

namespace iceray::films {

class CensusFilm final : public Film {
 public:
  // region: elevation and azimuth (from the sun, to the right facing it) of the sky point at its
  // centre, inner and outer radius, degrees; none for the whole sky. sun: the sunlight's direction.
  CensusFilm(std::shared_ptr<const paths::Classifier> classifier, paths::PopulationNames names, const float sun[3],
             std::string path, const std::optional<std::array<double, 4>>& region);

  std::unique_ptr<FilmBlock> makeBlock() const override;
  void take(const FinishedRay& ray, FilmBlock& block) const override;
  void merge(FilmBlock& block) override;
  bool readsChartPoint() const override { return false; }
  void write(FilmOutput& out) override;
  std::vector<std::string> files() const override { return {path_}; }
  std::vector<std::string> stoppedNotes() const override { return {path_ + " their census"}; }

  const paths::Census& census() const { return census_; }

 private:
  std::shared_ptr<const paths::Classifier> classifier_;
  paths::PopulationNames names_;
  float sun_[3];
  std::string path_;
  bool json_ = false;
  bool region_ = false;
  float regionDir_[3] = {0, 0, 0};       // the direction light from the region's centre travels in
  double cosMin_ = 1.0, cosMax_ = -1.0;  // cosines of the inner and outer radius
  std::string regionText_ = "\"sky\"";
  paths::Census census_;
  std::vector<std::int32_t> remap_;
};

}  // namespace iceray::films
