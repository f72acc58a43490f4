// The sky image of a run (--image, --image-linear): every finished ray that the chart would mark
// (outside the analysis's recording run and the drawing mode) is accumulated into a SkyImage of the
// chart's view and viewing area, and the image is developed and written when the run's outputs are
// closed (at the end, or after a stop signal). Rays are recorded in blocks (render::ImageBlock) and
// merged a block at a time: the sequential run merges every kBlockHits hits; in a parallel run the
// workers add the blocks the writer has handed on (run/sharedimages.h). The sums are integers, so
// the image is the same for every thread count. Where the image has the chart's projection it takes the chart's own point
// of the ray; the default run's random numbers and outputs are untouched.
#pragma once

#include <cstdint>
#include <future>
#include <optional>
#include <vector>
#include <string>

#include "iceray/cli.h"
#include "iceray/program.h"
#include "iceray/render/skyimage.h"

namespace iceray {

class ImageSink {
 public:
  static constexpr std::size_t kBlockHits = 4096;

  // The image's size and projection for the run's view, or nullopt with a message.
  static std::optional<render::ImageGeometry> geometry(const Program& p, const Settings& settings, std::string* error);
  // The image of the settings for the run's view (after prepareRun), or nullopt with a message.
  static std::optional<ImageSink> make(const Program& p, const Settings& settings, std::string* error);

  const render::SkyImage& image() const { return image_; }

  // The pixel of a finished ray of state s, or -1: `projected` tells whether projectDirection
  // succeeded on s, leaving the chart point in rayst.uplot, vplot.
  std::int32_t pixelOf(const IcerayState& s, bool projected) const {
    if (s.viewst.recording()) return -1;
    if (chartProjection_) return projected ? geometry_.pixelOfChartPoint(s.rayst.uplot, s.rayst.vplot) : -1;
    return geometry_.pixelOf(s.rayst.av3);
  }
  // A parallel run's worker: records the ray into its block's hits.
  void record(const IcerayState& s, bool projected, render::ImageBlock& block) const {
    const std::int32_t px = pixelOf(s, projected);
    if (px >= 0) block.addPixel(px, s.specst.nm);
  }
  // The sequential run: records the ray, merging a full block.
  void add(const IcerayState& s, bool projected) {
    record(s, projected, pending_);
    if (pending_.hits().size() >= kBlockHits) flush();
  }
  // A parallel run's workers: a handed-on block's hits, from any number of threads at once.
  void mergeShared(const render::ImageBlock& block) { image_.mergeShared(block); }
  void flush() {
    image_.merge(pending_);
    pending_.clear();
  }

  // Develops and writes the files asked for (a WRITE report and exit status 1 when one cannot be
  // written; a file is complete or not there).
  void write(Program& p);
  // The files it writes, for a message: "a.png", or "a.png and b.png".
  std::string files() const;
  // The same, one name each.
  std::vector<std::string> paths() const;

 private:
  ImageSink(const render::ImageGeometry& g, render::ColourMode mode) : geometry_(g), image_(g, mode) {}

  render::ImageGeometry geometry_;
  render::SkyImage image_;
  render::ImageBlock pending_;
  // The pixel solid angles, computed on threads of their own while the rays are traced.
  std::future<std::vector<double>> solidAngles_;
  bool chartProjection_ = false;
  std::int32_t threads_ = 1;  // for the solid angles and developing
  std::string path_, linearPath_;
  double exposure_ = 1.0;
  float sun_[3] = {0, 1, 0};
};

}  // namespace iceray
