#include "iceray/imagesink.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "iceray/render/develop.h"
#include "iceray/render/pngfile.h"

namespace iceray {

std::optional<render::ImageGeometry> ImageSink::geometry(const Program& p, const Settings& settings,
                                                        std::string* error) {
  const auto& s = p.s;
  // The chart's projection: iproj 0 gnomonic, any other value equidistant.
  const render::Projection chart = s.projst.iproj == 0 ? render::Projection::Gnomonic : render::Projection::Equidistant;
  render::ImageSettings is;
  is.projection = settings.projection ? *render::projectionFromName(*settings.projection) : chart;
  is.velev = s.projst.velev;
  is.vazim = s.projst.vazim;
  is.vroll = s.projst.vroll;
  is.umin = s.viewst.umin;
  is.umax = s.viewst.umax;
  is.vmin = s.viewst.vmin;
  is.vmax = s.viewst.vmax;
  is.width = settings.imageWidth;
  is.height = settings.imageHeight;
  return render::ImageGeometry::make(is, error);
}

std::optional<ImageSink> ImageSink::make(const Program& p, const Settings& settings, std::string* error) {
  const render::Projection chart = p.s.projst.iproj == 0 ? render::Projection::Gnomonic : render::Projection::Equidistant;
  const auto g = geometry(p, settings, error);
  if (!g) return std::nullopt;
  const render::ImageSettings& is = g->settings();
  ImageSink sink(*g, settings.spectral ? render::ColourMode::Spectral : render::ColourMode::Grey);
  sink.chartProjection_ = is.projection == chart;
  sink.path_ = settings.image.value_or("");
  sink.linearPath_ = settings.imageLinear.value_or("");
  sink.exposure_ = settings.exposure;
  for (int k = 0; k < 3; ++k) sink.sun_[k] = p.d.sun[k];
  sink.pending_.reserve(kBlockHits);
  // A parallel run develops on as many threads as it traces on; the sequential run on one.
  sink.threads_ = std::max(1, p.threads);
  sink.solidAngles_ = std::async(std::launch::async, [g = *g, n = sink.threads_] { return g.pixelSolidAngles(n); });
  return sink;
}

std::string ImageSink::files() const {
  if (path_.empty()) return linearPath_;
  return linearPath_.empty() ? path_ : path_ + " and " + linearPath_;
}

std::vector<std::string> ImageSink::paths() const {
  std::vector<std::string> v;
  for (const std::string* f : {&path_, &linearPath_})
    if (!f->empty()) v.push_back(*f);
  return v;
}

void ImageSink::write(Program& p) {
  flush();
  if (solidAngles_.valid()) image_.setSolidAngles(solidAngles_.get());
  render::DevelopOptions opt;
  opt.exposure = exposure_;
  opt.threads = threads_;
  opt.hasSun = true;
  for (int k = 0; k < 3; ++k) opt.sun[k] = sun_[k];
  const std::vector<render::PngText> about = {
      {"Software", "iceray"},
      {"Comment", std::string(render::projectionName(geometry_.settings().projection)) + " projection, " +
                      std::to_string(image_.rays()) + " rays, " +
                      (image_.mode() == render::ColourMode::Spectral ? "spectral" : "grey")}};
  auto put = [&](const std::string& path, const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) {  // not for a valid geometry, short of memory
      p.io.note("iceray: cannot encode the image " + path);
      throw textio::ProgramExit{1};
    }
    p.io.writeFile(path, std::span<const unsigned char>(bytes.data(), bytes.size()));
  };
  if (!path_.empty()) {
    const render::Developed dev = render::develop(image_, opt);
    put(path_, render::encodeSrgbPng(dev.width, dev.height, dev.rgb, about));
  }
  if (!linearPath_.empty()) {
    const render::LinearImage lin = render::linearImage(image_, opt);
    std::vector<render::PngText> text = about;
    char scale[64];
    std::snprintf(scale, sizeof scale, "%.9g", lin.fullScale);
    text.push_back({"FullScale", std::string(scale) + " rays per steradian at 65535"});
    put(linearPath_, render::encodeLinearPng(lin.width, lin.height, lin.rgb, text));
  }
}

}  // namespace iceray
