/*
 * Tallies finished rays by path class and writes the tally as one JSON or CSV file. The
 * constructor fixes the format and turns the optional sky region into a direction and two cosines.
 * take then filters and classifies each ray into the block it is given, leaving the film itself
 * unchanged; merge folds blocks into the census, and write reports what has been merged by then.
 */
#include "iceray/films/censusfilm.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <span>

#include "textio/textio.h"

namespace iceray::films {

CensusFilm::CensusFilm(std::shared_ptr<const paths::Classifier> classifier, paths::PopulationNames names, const float sun[3],
                       std::string path, const std::optional<std::array<double, 4>>& region)
    : classifier_(std::move(classifier)), names_(std::move(names)), sun_{sun[0], sun[1], sun[2]}, path_(std::move(path)) {
  // The length test must come first: on a shorter path size() - 5 would wrap and compare would
  // throw. The match is case-sensitive, and any other ending gives CSV.
  json_ = path_.size() >= 5 && path_.compare(path_.size() - 5, 5, ".json") == 0;
  if (region) {
    const auto& r = *region;
    const double deg = std::numbers::pi / 180.0;
    // Light from the sky point at elevation E and azimuth A travels along (sin A cos E, cos A cos E,
    // -sin E): the sun's light at A = 0 along (0, cos E, -sin E).
    region_ = true;
    regionDir_[0] = static_cast<float>(std::sin(r[1] * deg) * std::cos(r[0] * deg));
    regionDir_[1] = static_cast<float>(std::cos(r[1] * deg) * std::cos(r[0] * deg));
    regionDir_[2] = static_cast<float>(-std::sin(r[0] * deg));
    cosMin_ = std::cos(r[2] * deg);
    cosMax_ = std::cos(r[3] * deg);
    char text[160];
    std::snprintf(text, sizeof text, "{\"elevation\": %.6g, \"azimuth\": %.6g, \"inner_radius\": %.6g, \"outer_radius\": %.6g}",
                  r[0], r[1], r[2], r[3]);
    regionText_ = text;
  }
}

std::unique_ptr<FilmBlock> CensusFilm::makeBlock() const { return std::make_unique<BlockOf<paths::CensusBlock>>(); }

void CensusFilm::take(const FinishedRay& ray, FilmBlock& block) const {
  const IcerayState& s = ray.s;
  // The recording pass repeats rays already counted, so taking them would count them twice.
  if (s.viewst.recording()) return;
  const float* d = s.rayst.av3;
  if (region_) {
    const double c = double(d[0]) * regionDir_[0] + double(d[1]) * regionDir_[1] + double(d[2]) * regionDir_[2];
    // Cosine falls as the angle grows, so the inner radius sets the upper bound: radii of 21 and
    // 23 degrees keep c from about 0.9205 to 0.9336, edges included.
    if (c > cosMin_ || c < cosMax_) return;
  }
  const paths::Verdict& v = classifier_->classify(s.pathst.path);
  blockOf<paths::CensusBlock>(block).add(v.tag, v.packedKey, v.key, v.slotHash, paths::deviationMicroDegrees(d, sun_), v.reflectedOnly);
}

void CensusFilm::merge(FilmBlock& block) { census_.merge(blockOf<paths::CensusBlock>(block), remap_); }

void CensusFilm::write(FilmOutput& out) {
  // Only the JSON report is handed the region text.
  const std::string text = json_ ? census_.json(names_, regionText_) : census_.csv(names_);
  out.io.writeFile(path_, std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

}  // namespace iceray::films
