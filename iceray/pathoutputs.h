// The ray-path outputs of a run, wired to the ray sinks: the --path selection that decides which
// rays reach the sky image, the linear image, the Stokes cube and the polarisation picture; one
// sky image per --image-layer pattern; the image by path (--image-paths); and the census of path
// classes (--paths-report, over the sky or the --region). Every finished ray the chart marks
// (outside the analysis's recording run and the drawing mode) is classified by its path
// (paths/classifier.h) and recorded into a PathBlock; blocks are merged in block order, so every
// output is the same for every thread count. Without a path option none of this exists and the
// walk records no path.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "iceray/cli.h"
#include "iceray/imagesink.h"
#include "iceray/pathblock.h"
#include "iceray/paths/census.h"
#include "iceray/paths/classifier.h"
#include "iceray/program.h"
#include "iceray/render/pathimage.h"

namespace iceray {

class PathOutputs {
 public:
  // The outputs the settings ask for (after prepareRun), or null with a message in *error.
  static std::unique_ptr<PathOutputs> make(const Program& p, const Settings& settings, std::string* error);

  // The verdict on the ray's path (memoised per thread).
  const paths::Verdict& classify(const IcerayState& s) const { return classifier_.classify(s.pathst.path); }
  // A parallel run's worker: records a finished ray (projectDirection's result in `projected`).
  void record(const IcerayState& s, bool projected, const paths::Verdict& v, PathBlock& b) const;
  // The sequential run: records the ray, merging every 4096 rays.
  void add(const IcerayState& s, bool projected, const paths::Verdict& v) {
    record(s, projected, v, pending_);
    if (++pending_.rays >= static_cast<std::int32_t>(paths::CensusBlock::kMaxRays)) flush();
  }
  // A block (blocks in block order), on the writer's thread.
  void merge(const PathBlock& b);
  void flush() {
    merge(pending_);
    pending_.clear();
  }
  // A block buffer ready for this run's records.
  void prepare(PathBlock& b) const;

  // Writes the files asked for (a WRITE report and exit status 1 when one cannot be written).
  void write(Program& p);
  std::string files() const;

  const paths::Census& census() const { return census_; }

 private:
  PathOutputs(paths::Classifier c) : classifier_(std::move(c)) {}

  // The pixel of a finished ray in the images' geometry, or -1.
  std::int32_t pixelOf(const IcerayState& s, bool projected) const;

  paths::Classifier classifier_;
  paths::PopulationNames names_;
  float sun_[3] = {0, 1, 0};

  bool census_wanted_ = false;
  paths::Census census_;
  std::string reportPath_;
  bool json_ = false;
  bool region_ = false;
  float regionDir_[3] = {0, 0, 0};  // the sky point at the region's centre
  double cosMin_ = 1.0, cosMax_ = -1.0;  // cosines of the inner and outer radius
  std::string regionText_ = "\"sky\"";

  std::vector<ImageSink> layers_;
  std::optional<ImageSink> geometrySink_;  // the images' geometry and pixels (a layer's or its own)
  std::unique_ptr<render::PathImage> pathImage_;
  std::string pathImagePath_;
  std::int32_t top_ = 8;
  double exposure_ = 1.0;
  std::int32_t threads_ = 1;

  PathBlock pending_;
  std::vector<std::int32_t> remap_;
  bool written_ = false;
};

}  // namespace iceray
