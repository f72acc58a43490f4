// The sky image of a run (--image, --image-linear) as a film: every finished ray that the chart
// would mark (outside the analysis's recording run and the drawing mode) is recorded into the
// block's hits (render::ImageBlock) and the blocks are added to a SkyImage of the chart's view and
// viewing area, from any thread (integer sums: the image is the same for every thread count); the
// image is developed and written at the end (or after a stop signal). Where the image has the
// chart's projection it takes the chart's own point of the ray; the default run's random numbers
// and outputs are untouched.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "iceray/runvalue/runvalue.h"
#include "iceray/films/film.h"
#include "iceray/render/develop.h"
#include "iceray/render/skyimage.h"

namespace iceray::films {

class ImageFilm final : public Film {
 public:
  static constexpr std::size_t kBlockHits = 4096;

  // The image's size and projection for the chart's view, or nullopt with a message.
  static std::optional<render::ImageGeometry> geometry(const IcerayState& s, const Outputs& settings, std::string* error);
  // The image the run value asks for, of the chart's view and viewing area (s.projst and s.viewst
  // after the chart's set-up), or null with a message.
  static std::unique_ptr<ImageFilm> make(const IcerayState& s, const RunSpec& runSpec, std::string* error);

  const render::SkyImage& image() const { return image_; }
  // The pixel solid angles computed since make(), for a film that only borrows the geometry (the
  // image by path); the film itself is then not to be written.
  std::vector<double> takeSolidAngles() {
    return prepared_.valid() ? prepared_.get().solidAngles : image_.geometry().pixelSolidAngles(threads_);
  }

  // The pixel of a finished ray, or -1.
  std::int32_t pixelOf(const FinishedRay& ray) const {
    const IcerayState& s = ray.s;
    if (s.viewst.recording()) return -1;
    if (chartProjection_) {
      if (ray.estimate != nullptr) return pixelOfEstimate(ray);
      return ray.projected ? geometry_.pixelOfChartPoint(s.rayst.uplot, s.rayst.vplot) : -1;
    }
    return geometry_.pixelOf(s.rayst.av3);
  }

  std::unique_ptr<FilmBlock> makeBlock() const override;
  void take(const FinishedRay& ray, FilmBlock& block) const override;
  void merge(FilmBlock& block) override;
  bool mergesShared() const override { return true; }
  bool readsChartPoint() const override { return false; }
  void mergeShared(FilmBlock& block) override;

  // Develops and writes the files asked for (a WRITE report and exit status 1 when one cannot be
  // written; a file is complete or not there).
  void write(FilmOutput& out) override;
  std::vector<std::string> files() const override { return paths(); }
  std::vector<std::string> stoppedNotes() const override { return {filesNamed() + " their image"}; }
  // The files it writes, for a message: "a.png", or "a.png and b.png".
  std::string filesNamed() const;
  // The same, one name each.
  std::vector<std::string> paths() const;

 private:
  ImageFilm(const render::ImageGeometry& g, render::ColourMode mode) : geometry_(g), image_(g, mode) {}
  render::DevelopOptions developOptions() const;
  // The chart point's pixel from the ray's estimate, the exact point computed where the estimate
  // leaves the pixel open (near a pixel's edge or the viewing area's: a few rays in a thousand).
  std::int32_t pixelOfEstimate(const FinishedRay& ray) const;

  render::ImageGeometry geometry_;
  render::SkyImage image_;
  // What depends on the geometry and the sun alone, computed on threads of their own while the
  // rays are traced: the pixel solid angles and the 8-bit picture's exposure mask.
  struct Prepared {
    std::vector<double> solidAngles;
    std::vector<std::uint8_t> exposureMask;
  };
  std::future<Prepared> prepared_;
  bool chartProjection_ = false;
  std::int32_t threads_ = 1;  // for the solid angles and developing
  std::string path_, linearPath_;
  double exposure_ = 1.0;
  float sun_[3] = {0, 1, 0};
  unsigned overlay_ = 0;     // --image-overlay marks
  double sunElevation_ = 0;  // degrees, for the sun's mark
  std::string title_;        // the run's, for the title mark
};

}  // namespace iceray::films
