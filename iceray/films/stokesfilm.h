// The Stokes image of the chart's rays as a film, with its two files: the FITS cube (--stokes) and
// the picture of the degree of linear polarisation (--polarisation-image). The image has the
// chart's view, viewing area and projection (the cube's world coordinates are written for the
// chart's two projections), and the size of --image-size (stokesGeometry). Blocks hold the rays'
// pixels and Stokes vectors (render::StokesBlock) and are added from any thread (fixed-point sums).
// The files are written once, after the chart's pass.
#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "iceray/runvalue/runvalue.h"
#include "iceray/films/film.h"
#include "iceray/render/stokessink.h"

namespace iceray::films {

// The picture shows the degree of linear polarisation from 0 to this (higher saturates), each
// pixel that of the smallest square centred on it (up to 2 kPictureHalfBox + 1 pixels a side)
// that holds kPictureMinRays rays: the degree of n rays scatters by about 0.7 / sqrt(n), 1.6 %
// here. Pixels without such a square stay black.
inline constexpr float kPictureMaxDegree = 0.25f;
inline constexpr int kPictureHalfBox = 12;
inline constexpr float kPictureMinRays = 2000.0f;

// What the cube's header says of the run besides the image: the titles, the sun, the ice and the
// polarisation model, the seed (the rays traced come from the counters when it is written).
struct StokesRunFacts {
  std::string title;
  float sunel = 0, rsun = 0, rindex = 0;
  std::int32_t physical = 0, birefringent = 0;
  float dn = 0;
  std::int16_t iseed = 0;
};

// The geometry of the Stokes image: the chart's view, viewing area and projection (s.projst and
// s.viewst after the chart's own set-up, which widens the viewing area of a PostScript page), the
// size of --image-size (1024 tall, the width from the viewing area, unless given).
std::optional<render::ImageGeometry> stokesGeometry(const IcerayState& s, const Outputs& settings, std::string* error);

// The header keywords of the cube: its projection as world coordinates (azimuth from the sun and
// elevation of the sky point the light comes from), the field and the run.
std::vector<render::FitsKeyword> stokesKeywords(const StokesRunFacts& run, std::int32_t raysTraced,
                                                const render::ImageGeometry& g);

class StokesFilm final : public Film {
 public:
  // The cube's pixel solid angles are computed on threads of their own while the rays are traced
  // (when a cube is asked for), so that closing the cube (after a stop too) does not wait for them.
  StokesFilm(const render::ImageGeometry& g, const StokesRunFacts& run, std::int32_t threads,
             std::optional<std::string> fits, std::optional<std::string> picture);
  const std::optional<std::string> fitsPath, picturePath;

  const render::StokesImage& image() const { return image_; }

  std::unique_ptr<FilmBlock> makeBlock() const override;
  void take(const FinishedRay& ray, FilmBlock& block) const override;
  void merge(FilmBlock& block) override;
  bool mergesShared() const override { return true; }
  bool readsChartPoint() const override { return false; }
  void mergeShared(FilmBlock& block) override;
  WrittenAt writtenAt() const override { return WrittenAt::ChartPass; }
  // A file that cannot be encoded is said on the error output and marks the run failed; one that
  // cannot be written is a WRITE report (exit status 1), as for every output.
  void write(FilmOutput& out) override;
  bool failed() const override { return failed_; }
  std::vector<std::string> files() const override;
  std::vector<std::string> stoppedNotes() const override;

 private:
  render::StokesImage image_;
  StokesRunFacts run_;
  std::future<std::vector<double>> solidAngles_;
  bool failed_ = false;
};

}  // namespace iceray::films
