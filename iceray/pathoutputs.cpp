#include "iceray/pathoutputs.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <span>

#include "iceray/render/pngfile.h"

namespace iceray {

namespace {

std::string withSuffix(const std::string& name, const std::string& suffix) {
  return name.size() >= 4 && name.compare(name.size() - 4, 4, ".png") == 0 ? name.substr(0, name.size() - 4) + suffix
                                                                            : name + suffix;
}

}  // namespace

std::unique_ptr<PathOutputs> PathOutputs::make(const Program& p, const Settings& settings, std::string* error) {
  const paths::PopulationNames names = paths::parameterFilePopulations();
  paths::Selection filter;
  for (const std::string& t : settings.pathPatterns) {
    auto q = paths::Pattern::parse(t, names, error);
    if (!q) {
      *error = "--path: " + *error;
      return nullptr;
    }
    filter.add(std::move(*q));
  }
  std::vector<paths::Pattern> layerPatterns;
  for (const auto& [name, t] : settings.imageLayers) {
    auto q = paths::Pattern::parse(t, names, error);
    if (!q) {
      *error = "--image-layer: " + *error;
      return nullptr;
    }
    layerPatterns.push_back(std::move(*q));
  }
  std::unique_ptr<PathOutputs> out(new PathOutputs(paths::Classifier(std::move(filter), std::move(layerPatterns))));
  out->names_ = names;
  for (int k = 0; k < 3; ++k) out->sun_[k] = p.d.sun[k];
  out->threads_ = std::max(1, p.threads);
  out->exposure_ = settings.exposure;

  if (settings.pathsReport) {
    out->census_wanted_ = true;
    out->reportPath_ = *settings.pathsReport;
    out->json_ = out->reportPath_.size() >= 5 && out->reportPath_.compare(out->reportPath_.size() - 5, 5, ".json") == 0;
  }
  if (settings.region) {
    const auto& r = *settings.region;
    const double deg = std::numbers::pi / 180.0;
    // The light arriving from the sky point at elevation E and azimuth A (from the sun, to the right
    // facing it) travels along (sin A cos E, cos A cos E, -sin E).
    out->region_ = true;
    out->regionDir_[0] = static_cast<float>(std::sin(r[1] * deg) * std::cos(r[0] * deg));
    out->regionDir_[1] = static_cast<float>(std::cos(r[1] * deg) * std::cos(r[0] * deg));
    out->regionDir_[2] = static_cast<float>(-std::sin(r[0] * deg));
    out->cosMin_ = std::cos(r[2] * deg);
    out->cosMax_ = std::cos(r[3] * deg);
    char text[160];
    std::snprintf(text, sizeof text,
                  "{\"elevation\": %.6g, \"azimuth\": %.6g, \"inner_radius\": %.6g, \"outer_radius\": %.6g}", r[0], r[1],
                  r[2], r[3]);
    out->regionText_ = text;
  }

  // The images share one geometry: that of --image with the same size and projection options.
  for (const auto& [name, t] : settings.imageLayers) {
    Settings ls = settings;
    ls.image = withSuffix(name, ".png");
    ls.imageLinear.reset();
    if (settings.imageLinear) ls.imageLinear = withSuffix(name, "-linear.png");
    auto sink = ImageSink::make(p, ls, error);
    if (!sink) return nullptr;
    out->layers_.push_back(std::move(*sink));
  }
  if (settings.imagePaths) {
    Settings ps = settings;
    ps.image = *settings.imagePaths;
    ps.imageLinear.reset();
    out->geometrySink_ = ImageSink::make(p, ps, error);
    if (!out->geometrySink_) return nullptr;
    out->pathImage_ = std::make_unique<render::PathImage>(out->geometrySink_->image().geometry());
    out->pathImagePath_ = *settings.imagePaths;
    out->top_ = settings.pathsTop;
  }
  out->prepare(out->pending_);
  return out;
}

void PathOutputs::prepare(PathBlock& b) const {
  b.layers.resize(layers_.size());
  for (render::ImageBlock& l : b.layers) l.reserve(ImageSink::kBlockHits);
  if (pathImage_) b.pathHits.reserve(ImageSink::kBlockHits);
}

std::int32_t PathOutputs::pixelOf(const IcerayState& s, bool projected) const {
  if (geometrySink_) return geometrySink_->pixelOf(s, projected);
  if (!layers_.empty()) return layers_.front().pixelOf(s, projected);
  return -1;
}

void PathOutputs::record(const IcerayState& s, bool projected, const paths::Verdict& v, PathBlock& b) const {
  if (s.viewst.recording()) return;
  std::int32_t cls = -1;
  if (v.pass && census_wanted_) {
    const float* d = s.rayst.av3;
    bool inside = true;
    if (region_) {
      const double c = double(d[0]) * regionDir_[0] + double(d[1]) * regionDir_[1] + double(d[2]) * regionDir_[2];
      inside = c <= cosMin_ && c >= cosMax_;
    }
    if (inside) cls = b.census.add(v.key, v.keyHash, paths::deviationMicroDegrees(d, sun_), v.key.reflectedOnly());
  }
  if (layers_.empty() && !pathImage_) return;
  const std::int32_t px = pixelOf(s, projected);
  if (px < 0) return;
  for (std::uint32_t m = v.layers; m != 0; m &= m - 1) {
    const int k = std::countr_zero(m);
    b.layers[static_cast<std::size_t>(k)].addPixel(px, s.specst.nm);
  }
  if (pathImage_ && v.pass) {
    if (cls < 0) cls = b.census.classOf(v.key, v.keyHash);
    b.pathHits.push_back({cls, px});
  }
}

void PathOutputs::merge(const PathBlock& b) {
  census_.merge(b.census, remap_);
  for (std::size_t k = 0; k < layers_.size() && k < b.layers.size(); ++k) layers_[k].mergeShared(b.layers[k]);
  if (pathImage_)
    for (const PathBlock::ClassHit& h : b.pathHits) pathImage_->add(remap_[static_cast<std::size_t>(h.cls)], h.pixel);
}

std::string PathOutputs::files() const {
  std::vector<std::string> f;
  for (const ImageSink& l : layers_) f.push_back(l.files());
  if (pathImage_) f.push_back(pathImagePath_);
  if (census_wanted_) f.push_back(reportPath_);
  std::string s;
  for (std::size_t i = 0; i < f.size(); ++i) s += (i == 0 ? "" : (i + 1 == f.size() ? " and " : ", ")) + f[i];
  return s;
}

void PathOutputs::write(Program& p) {
  flush();
  if (written_) return;
  written_ = true;
  for (ImageSink& l : layers_) l.write(p);
  if (pathImage_) {
    pathImage_->setSolidAngles(pathImage_ ? geometrySink_->image().geometry().pixelSolidAngles(threads_) : std::vector<double>{});
    const std::vector<std::int32_t> shown = pathImage_->brightest(top_);
    std::vector<std::string> labels;
    for (const std::int32_t c : shown) {
      const paths::Path& key = census_.classes()[static_cast<std::size_t>(c)].key;
      std::string label = paths::toString(key);
      // A run of several populations names the crystal's population too.
      if (p.d.wclass[key.population[0]] != 0.0f) {
        int withWeight = 0;
        for (const float w : p.d.wclass) withWeight += w > 0.0f ? 1 : 0;
        if (withWeight > 1) label = paths::populationsOf(key, names_) + ":" + label;
      }
      labels.push_back(label);
    }
    render::DevelopOptions opt;
    opt.exposure = exposure_;
    opt.threads = threads_;
    opt.hasSun = true;
    for (int k = 0; k < 3; ++k) opt.sun[k] = sun_[k];
    const render::Developed dev = pathImage_->develop(shown, labels, opt);
    const std::vector<render::PngText> about = {
        {"Software", "iceray"},
        {"Comment", "image by path, " + std::to_string(pathImage_->rays()) + " rays"}};
    const std::vector<std::uint8_t> bytes = render::encodeSrgbPng(dev.width, dev.height, dev.rgb, about);
    if (bytes.empty()) {
      p.io.note("iceray: cannot encode the image " + pathImagePath_);
      throw textio::ProgramExit{1};
    }
    p.io.writeFile(pathImagePath_, std::span<const unsigned char>(bytes.data(), bytes.size()));
  }
  if (census_wanted_) {
    const std::string text = json_ ? census_.json(names_, regionText_) : census_.csv(names_);
    p.io.writeFile(reportPath_, std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
  }
}

}  // namespace iceray
