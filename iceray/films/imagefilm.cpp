/*
 * Turns finished rays into pixel hits and, at the end, into a picture, a linear image or both.
 * make() fixes the geometry and starts a background task for the solid angles and exposure mask,
 * while take() only appends hits to a block and the merges add them to image_. write() waits for
 * that task before it develops each file whose path is set. The task's result can be fetched once,
 * either by write() or by takeSolidAngles().
 */
#include "iceray/films/imagefilm.h"

#include "iceray/render/overlay.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "iceray/films/chart/chartpoint.h"
#include "iceray/films/chartview.h"
#include "iceray/render/pngfile.h"
#include "textio/textio.h"

namespace iceray::films {

namespace {

render::ImageBlock& hitsOf(FilmBlock& b) { return blockOf<render::ImageBlock>(b); }

}  // namespace

std::optional<render::ImageGeometry> ImageFilm::geometry(const IcerayState& s, const Outputs& settings,
                                                         std::string* error) {
  render::ImageSettings is = chartImageSettings(s, settings);
  // A projection named for the image replaces the chart's; the name has to be one
  // projectionFromName() knows, since its result is dereferenced directly.
  if (settings.projection) is.projection = *render::projectionFromName(*settings.projection);
  return render::ImageGeometry::make(is, error);
}

std::unique_ptr<ImageFilm> ImageFilm::make(const IcerayState& s, const RunSpec& runSpec, std::string* error) {
  const Outputs& settings = runSpec.outputs;
  const float* sun = runSpec.light.sun;
  const std::int32_t threads = runSpec.finishingThreads;
  const render::Projection chart = chartProjection(s);
  const auto g = geometry(s, settings, error);
  if (!g) return nullptr;
  const render::ImageSettings& is = g->settings();
  std::unique_ptr<ImageFilm> film(new ImageFilm(*g, runSpec.models.spectral ? render::ColourMode::Spectral : render::ColourMode::Grey));
  ImageFilm& sink = *film;
  // Decides how pixelOf() works: with equal projections the chart's point of a ray can be reused,
  // otherwise the pixel comes from the ray's final direction.
  sink.chartProjection_ = is.projection == chart;
  sink.path_ = settings.image.value_or("");
  sink.linearPath_ = settings.imageLinear.value_or("");
  sink.exposure_ = settings.exposure;
  sink.overlay_ = settings.imageOverlay;
  sink.sunElevation_ = runSpec.light.sunel;
  sink.title_ = runSpec.title;
  for (int k = 0; k < 3; ++k) sink.sun_[k] = sun[k];
  // A parallel run develops on as many threads as it traces on; the sequential run on the cores
  // at hand, once its one worker is done (the bytes are the same).
  sink.threads_ = std::max(1, threads);
  // Has to follow the assignments above, because developOptions() reads exposure_, threads_ and
  // sun_ from the film.
  render::DevelopOptions mask = sink.developOptions();
  const bool picture = !sink.path_.empty();
  // The task owns copies of what it uses, as it outlives this call. A future from std::async waits
  // in its destructor, so dropping the film early still waits for the task. Without an 8-bit
  // picture the mask is not computed and stays empty.
  sink.prepared_ = std::async(std::launch::async, [g = *g, mask, picture] {
    Prepared p;
    p.solidAngles = g.pixelSolidAngles(mask.threads);
    if (picture) p.exposureMask = render::exposureMaskBytes(g, p.solidAngles, mask, render::sunMarginDeg(p.solidAngles));
    return p;
  });
  return film;
}

std::unique_ptr<FilmBlock> ImageFilm::makeBlock() const {
  auto b = std::make_unique<BlockOf<render::ImageBlock>>();
  b->data.reserve(kBlockHits);
  return b;
}

std::int32_t ImageFilm::pixelOfEstimate(const FinishedRay& ray) const {
  const ChartPointEstimate& e = *ray.estimate;
  // Needs a non-null estimate, which pixelOf() has checked. Any answer but kUndecided is final;
  // only an undecided ray pays for the exact projection of its direction.
  if (!e.projected) return -1;
  const std::int32_t px = geometry_.pixelOfChartPointNear(e.u, e.v, e.err);
  if (px != render::ImageGeometry::kUndecided) return px;
  float u, v;
  if (!chartPointOf(ray.s, ray.s.rayst.av3, u, v)) return -1;
  return geometry_.pixelOfChartPoint(u, v);
}

void ImageFilm::take(const FinishedRay& ray, FilmBlock& block) const {
  const std::int32_t px = pixelOf(ray);
  if (px >= 0) hitsOf(block).addPixel(px, ray.s.specst.nm);
}

void ImageFilm::merge(FilmBlock& block) { image_.merge(hitsOf(block)); }

void ImageFilm::mergeShared(FilmBlock& block) { image_.mergeShared(hitsOf(block)); }

std::string ImageFilm::filesNamed() const {
  if (path_.empty()) return linearPath_;
  return linearPath_.empty() ? path_ : path_ + " and " + linearPath_;
}

std::vector<std::string> ImageFilm::paths() const {
  std::vector<std::string> v;
  for (const std::string* f : {&path_, &linearPath_})
    if (!f->empty()) v.push_back(*f);
  return v;
}

render::DevelopOptions ImageFilm::developOptions() const {
  render::DevelopOptions opt;
  opt.exposure = exposure_;
  opt.threads = threads_;
  opt.hasSun = true;
  for (int k = 0; k < 3; ++k) opt.sun[k] = sun_[k];
  return opt;
}

void ImageFilm::write(FilmOutput& out) {
  Prepared prepared;
  if (prepared_.valid()) {
    // get() blocks until the task is done and leaves prepared_ invalid.
    prepared = prepared_.get();
    image_.setSolidAngles(std::move(prepared.solidAngles));
  }
  render::DevelopOptions opt = developOptions();
  // opt keeps a pointer into the local prepared, which therefore has to live until the last use of
  // opt.
  if (!prepared.exposureMask.empty()) opt.exposureMask = &prepared.exposureMask;
  const std::vector<render::PngText> about = {
      {"Software", "iceray"},
      {"Comment", std::string(render::projectionName(geometry_.settings().projection)) + " projection, " +
                      std::to_string(image_.rays()) + " rays, " +
                      (image_.mode() == render::ColourMode::Spectral ? "spectral" : "grey")}};
  auto put = [&](const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // Throwing here comes before writeFile(), so nothing is written under this path, and a failed
    // picture also ends the run before the linear image.
    if (bytes.empty()) {  // not for a valid geometry, short of memory
      out.io.note("iceray: cannot encode the image " + path);
      throw textio::ProgramExit{1};
    }
    out.io.writeFile(path, std::span<const unsigned char>(bytes.data(), bytes.size()));
  };
  if (!path_.empty()) {
    render::Developed dev = render::develop(image_, opt);
    // The marks go into the developed pixels only, so they affect neither the exposure nor the
    // linear image, which is made from image_ again.
    if (overlay_ != 0) render::drawOverlay(geometry_, sunElevation_, overlay_, dev.rgb, title_);
    put(path_, render::encodeSrgbPng(dev.width, dev.height, dev.rgb, about));
  }
  if (!linearPath_.empty()) {
    const render::LinearImage lin = render::linearImage(image_, opt);
    std::vector<render::PngText> text = about;
    char scale[64];
    // The scale lets a reader turn samples back into ray densities: with a fullScale of 131070, a
    // sample of 100 stands for 200 rays per steradian.
    std::snprintf(scale, sizeof scale, "%.9g", lin.fullScale);
    text.push_back({"FullScale", std::string(scale) + " rays per steradian at 65535"});
    put(linearPath_, render::encodeLinearPng(lin.width, lin.height, lin.rgb, text));
  }
}

}  // namespace iceray::films
