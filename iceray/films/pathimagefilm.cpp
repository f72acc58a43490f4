/*
 * Builds a sky image whose hits are kept apart by path class. A class number is first the block's
 * own, then the film's after remap_, and finally an image slot through slotOf(). Slots are given
 * out once, by choose(), after kChooseAfterBlocks blocks or in write() for a shorter run; until
 * then hits wait in early_. The first blocks thus decide which classes get slots, so the order of
 * merging can change the picture.
 */
#include "iceray/films/pathimagefilm.h"

#include <span>

#include "iceray/render/pngfile.h"
#include "textio/textio.h"

namespace iceray::films {

namespace {

// A hit's cls has meaning only beside the classes of the same block, so the two are cleared
// together.
struct PathHitsOf final : FilmBlock {
  struct Hit {
    std::int32_t cls;  // the block's class number
    std::int32_t pixel;
  };
  paths::CensusBlock classes;
  std::vector<Hit> hits;
  void clear() override {
    classes.clear();
    hits.clear();
  }
};

}  // namespace

// image_ is built from geometry_ because the parameter has been moved from by then; members
// initialise in declaration order, so geometry_ has to be declared before image_.
PathImageFilm::PathImageFilm(std::unique_ptr<ImageFilm> geometry, std::shared_ptr<const paths::Classifier> classifier,
                             paths::PopulationNames names, bool populationNamed, std::string path, std::int32_t top,
                             double exposure, std::int32_t threads, const float sun[3])
    : geometry_(std::move(geometry)),
      classifier_(std::move(classifier)),
      names_(std::move(names)),
      populationNamed_(populationNamed),
      path_(std::move(path)),
      top_(top),
      exposure_(exposure),
      threads_(threads),
      sun_{sun[0], sun[1], sun[2]},
      image_(geometry_->image().geometry()) {}

std::unique_ptr<FilmBlock> PathImageFilm::makeBlock() const {
  auto b = std::make_unique<PathHitsOf>();
  b->hits.reserve(ImageFilm::kBlockHits);
  return b;
}

void PathImageFilm::take(const FinishedRay& ray, FilmBlock& block) const {
  const std::int32_t px = geometry_->pixelOf(ray);
  // Leaving here spares rays outside the image the path classification.
  if (px < 0) return;
  auto& b = static_cast<PathHitsOf&>(block);
  const paths::Verdict& v = classifier_->classify(ray.s.pathst.path);
  b.hits.push_back({b.classes.classOf(v.tag, v.packedKey, v.key, v.slotHash), px});
}

void PathImageFilm::merge(FilmBlock& block) {
  auto& b = static_cast<PathHitsOf&>(block);
  // Fills remap_ with the film's class number for each class of this block; a negative one is not
  // counted in rays_.
  classes_.merge(b.classes, remap_);
  for (const PathHitsOf::Hit& h : b.hits) {
    const std::int32_t cls = remap_[static_cast<std::size_t>(h.cls)];
    if (cls >= 0) {
      // Classes can appear in any block, so the counts grow on demand: class 5 with three counts
      // held extends them to six, the new ones zero.
      if (rays_.size() <= static_cast<std::size_t>(cls)) rays_.resize(static_cast<std::size_t>(cls) + 1, 0);
      rays_[static_cast<std::size_t>(cls)] += 1;
    }
    if (chosen_) {
      image_.add(slotOf(cls), h.pixel);
    } else {
      early_.push_back({cls, h.pixel});
    }
  }
  // Tested after the loop, so the block that reaches the limit still counts in the choice.
  if (!chosen_ && ++blocks_ >= kChooseAfterBlocks) choose();
}

std::int32_t PathImageFilm::slotOf(std::int32_t cls) const {
  // A class first met after the choice lies beyond slot_ and gets -1, as does one that missed a
  // slot.
  return cls >= 0 && static_cast<std::size_t>(cls) < slot_.size() ? slot_[static_cast<std::size_t>(cls)] : -1;
}

void PathImageFilm::choose() {
  // The classes with the most rays so far (ties: the first met), each given a slot of its own.
  std::vector<std::int32_t> order(rays_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::int32_t>(i);
  std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
    return rays_[static_cast<std::size_t>(a)] > rays_[static_cast<std::size_t>(b)];
  });
  // Counts of 5, 9 and 5 give the order 1, 0, 2, so class 1 takes slot 0 and class 0 slot 1.
  // slotClass_ is the inverse, from which write() finds a slot's path.
  slot_.assign(rays_.size(), -1);
  for (std::size_t k = 0; k < order.size() && k < static_cast<std::size_t>(render::PathImage::kImageClasses); ++k) {
    slot_[static_cast<std::size_t>(order[k])] = static_cast<std::int32_t>(k);
    slotClass_.push_back(order[k]);
  }
  chosen_ = true;
  for (const Hit& h : early_) image_.add(slotOf(h.cls), h.pixel);
  early_.clear();
  // clear() alone would keep the memory of the waiting hits for the rest of the run.
  early_.shrink_to_fit();
}

void PathImageFilm::write(FilmOutput& out) {
  if (!chosen_) choose();  // a run of fewer blocks
  image_.setSolidAngles(geometry_->takeSolidAngles());
  render::DevelopOptions opt;
  opt.exposure = exposure_;
  opt.threads = threads_;
  opt.hasSun = true;
  for (int k = 0; k < 3; ++k) opt.sun[k] = sun_[k];
  image_.countHaloLight(opt);
  // These are slots, not class numbers, and the labels are built in the same order so that each
  // matches its slot.
  const std::vector<std::int32_t> shown = image_.brightest(top_);
  std::vector<std::string> labels;
  for (const std::int32_t slot : shown) {
    const std::int32_t c = slotClass_[static_cast<std::size_t>(slot)];
    const paths::Path& key = classes_.classes()[static_cast<std::size_t>(c)].key;
    labels.push_back(populationNamed_ ? paths::populationsOf(key, names_) + ":" + paths::toString(key) : paths::toString(key));
  }
  const render::Developed dev = image_.develop(shown, labels, opt);
  const std::vector<render::PngText> about = {{"Software", "iceray"},
                                              {"Comment", "image by path, " + std::to_string(image_.rays()) + " rays"}};
  const std::vector<std::uint8_t> bytes = render::encodeSrgbPng(dev.width, dev.height, dev.rgb, about);
  if (bytes.empty()) {
    out.io.note("iceray: cannot encode the image " + path_);
    throw textio::ProgramExit{1};
  }
  out.io.writeFile(path_, std::span<const unsigned char>(bytes.data(), bytes.size()));
}

}  // namespace iceray::films
