#include "iceray/films/stokesfilm.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include "iceray/films/chartview.h"
#include "iceray/render/pngfile.h"
#include "textio/textio.h"

namespace iceray::films {

namespace {

constexpr double kDeg = 180.0 / std::numbers::pi;

// Degrees of the projection's radius per chart unit (rho = 1 at 90 degrees from the view axis), and
// the projection's FITS code.
double degreesPerChartUnit(render::Projection p) {
  switch (p) {
    case render::Projection::Equidistant: return 90.0;                  // ARC: R = 90 - theta
    case render::Projection::Gnomonic: return kDeg;                     // TAN: R = cot theta
    case render::Projection::EqualArea: return 2.0 * kDeg * std::sin(std::numbers::pi / 4.0);  // ZEA
    case render::Projection::Stereographic: return 2.0 * kDeg;          // STG: R = 2 tan((90 - theta) / 2)
  }
  return 90.0;
}

const char* fitsProjectionCode(render::Projection p) {
  switch (p) {
    case render::Projection::Equidistant: return "ARC";
    case render::Projection::Gnomonic: return "TAN";
    case render::Projection::EqualArea: return "ZEA";
    case render::Projection::Stereographic: return "STG";
  }
  return "ARC";
}

// Azimuth from the sun (degrees, positive to the right of an observer facing the sun) and elevation
// of the sky point that light travelling along d comes from.
void skyPointOf(const double d[3], double& azimuth, double& elevation) {
  azimuth = std::atan2(d[0], d[1]) * kDeg;
  elevation = -std::asin(std::fmax(-1.0, std::fmin(1.0, d[2]))) * kDeg;
}

// Components X (the chart's -u) and Z (its -v) of d in the chart's view frame (view axis +Y), as the
// chart turns directions: tilt about x, pan about z, roll about y.
void viewFrame(const render::ImageSettings& is, const double d[3], double& X, double& Z) {
  const double e = is.velev / kDeg, a = is.vazim / kDeg, r = is.vroll / kDeg;
  const double y1 = d[1] * std::cos(e) - d[2] * std::sin(e), z1 = d[1] * std::sin(e) + d[2] * std::cos(e);
  const double x2 = d[0] * std::cos(a) - y1 * std::sin(a);
  X = x2 * std::cos(r) - z1 * std::sin(r);
  Z = x2 * std::sin(r) + z1 * std::cos(r);
}

// LONPOLE: the native longitude of the zenith, phi = atan2(X, Z) in the mirrored image frame
// (CDELT1 < 0). With the view axis at the zenith or the nadir it is instead fixed by the point on
// the horizon below the sun (azimuth 0).
double nativeLongitudeOfPole(const render::ImageSettings& is, double a0, double h0) {
  double X, Z;
  if (std::fabs(h0) < 89.999) {
    const double down[3] = {0.0, 0.0, -1.0};  // light from the zenith
    viewFrame(is, down, X, Z);
    return std::atan2(X, Z) * kDeg;
  }
  const double level[3] = {0.0, 1.0, 0.0};  // light from the horizon below the sun
  viewFrame(is, level, X, Z);
  const double phi = std::atan2(X, Z) * kDeg;
  return h0 > 0.0 ? a0 + phi + 180.0 : phi - a0;
}

}  // namespace

std::optional<render::ImageGeometry> stokesGeometry(const IcerayState& s, const Outputs& settings, std::string* error) {
  return render::ImageGeometry::make(chartImageSettings(s, settings), error);
}

std::vector<render::FitsKeyword> stokesKeywords(const StokesRunFacts& run, std::int32_t raysTraced,
                                                const render::ImageGeometry& g) {
  using K = render::FitsKeyword;
  const auto& is = g.settings();
  const double cdelt = degreesPerChartUnit(is.projection) / double(g.scale());
  const std::string code = fitsProjectionCode(is.projection);
  // The reference point: the view axis, the image's centre.
  double axis[3];
  g.directionAt(0.0, 0.0, axis);
  double a0, h0;
  skyPointOf(axis, a0, h0);
  std::vector<K> k = {
      {"BUNIT", std::string("ct/sr"), "rays per steradian; I, Q, U, V alike"},
      {"CTYPE1", "ALON-" + code, "azimuth from the sun, to the right facing it"},
      {"CTYPE2", "ALAT-" + code, "elevation"},
      {"CUNIT1", std::string("deg"), ""},
      {"CUNIT2", std::string("deg"), ""},
      {"CRPIX1", double(g.width()) * 0.5 + 0.5, "the view axis"},
      {"CRPIX2", double(g.height()) * 0.5 + 0.5, "the view axis"},
      {"CRVAL1", a0, "azimuth of the view axis"},
      {"CRVAL2", h0, "elevation of the view axis"},
      // The chart shows the directions the light travels in: azimuth grows to the left (CDELT1 < 0).
      {"CDELT1", -cdelt, "degrees per pixel at the view axis"},
      {"CDELT2", cdelt, "degrees per pixel at the view axis"},
      {"LONPOLE", nativeLongitudeOfPole(is, a0, h0), "native longitude of the zenith"},
      {"ORIGIN", std::string("iceray"), ""},
      {"TITLE", run.title, "the parameter file's titles"},
      {"PROJECT", std::string(render::projectionName(is.projection)), "the chart's projection"},
      {"VELEV", double(is.velev), "[deg] view tilt"},
      {"VAZIM", double(is.vazim), "[deg] view pan"},
      {"VROLL", double(is.vroll), "[deg] view roll"},
      {"UMIN", double(is.umin), "viewing area, chart units (1 = 90 deg off the axis)"},
      {"UMAX", double(is.umax), ""},
      {"VMIN", double(is.vmin), ""},
      {"VMAX", double(is.vmax), ""},
      {"SUNELEV", double(run.sunel), "[deg] solar elevation"},
      {"SUNRAD", double(run.rsun) * kDeg, "[deg] radius of the solar disk"},
      {"RINDEX", double(run.rindex), "refractive index of ice (n_o)"},
      {"POLMODEL", std::string(run.physical != 0 ? "physical" : "carried"), "polarisation model"},
      {"BIREFR", run.birefringent != 0, "ice birefringent"},
      {"NRAYS", static_cast<long long>(raysTraced), "rays traced"},
      {"NIMAGE", static_cast<long long>(0), "rays in the image"},
      {"SEED", static_cast<long long>(run.iseed), "random seed"},
  };
  if (run.birefringent != 0) k.push_back({"NE_NO", double(run.dn), "n_e - n_o"});
  return k;
}

namespace {

render::StokesBlock& raysOf(FilmBlock& b) { return blockOf<render::StokesBlock>(b); }

}  // namespace

StokesFilm::StokesFilm(const render::ImageGeometry& g, const StokesRunFacts& run, std::int32_t threads,
                       std::optional<std::string> fits, std::optional<std::string> picture)
    : fitsPath(std::move(fits)), picturePath(std::move(picture)), image_(g), run_(run) {
  if (fitsPath)
    solidAngles_ = std::async(std::launch::async, [g, n = std::max(1, threads)] { return g.pixelSolidAngles(n); });
}

std::unique_ptr<FilmBlock> StokesFilm::makeBlock() const {
  auto b = std::make_unique<BlockOf<render::StokesBlock>>();
  b->data.image = &image_;
  return b;
}

void StokesFilm::take(const FinishedRay& ray, FilmBlock& block) const {
  if (!ray.s.viewst.recording()) raysOf(block).add(ray.s);
}

void StokesFilm::merge(FilmBlock& block) { image_.merge(raysOf(block)); }

void StokesFilm::mergeShared(FilmBlock& block) { image_.mergeShared(raysOf(block)); }

std::vector<std::string> StokesFilm::files() const {
  std::vector<std::string> v;
  if (fitsPath) v.push_back(*fitsPath);
  if (picturePath) v.push_back(*picturePath);
  return v;
}

std::vector<std::string> StokesFilm::stoppedNotes() const {
  std::vector<std::string> v;
  if (fitsPath) v.push_back(*fitsPath + " their Stokes cube");
  if (picturePath) v.push_back(*picturePath + " their degree of polarisation");
  return v;
}

void StokesFilm::write(FilmOutput& out) {
  const render::StokesImage& img = image_;
  if (fitsPath) {
    auto keywords = stokesKeywords(run_, out.counters.raysTraced, img.geometry());
    std::int64_t n = 0;
    for (int y = 0; y < img.sums().height(); ++y)
      for (int x = 0; x < img.sums().width(); ++x) n += img.sums().count(x, y);
    for (auto& k : keywords)
      if (k.name == "NIMAGE") k.value = static_cast<long long>(n);
    std::vector<std::uint8_t> cube;
    const std::string error = render::EncodeStokesFits(img.planes(solidAngles_.get()), keywords, cube);
    if (!error.empty()) {
      out.io.note("iceray: " + error);
      failed_ = true;
    } else {
      out.io.writeFile(*fitsPath, std::span<const unsigned char>(cube.data(), cube.size()));
    }
  }
  if (picturePath) {
    const render::StokesPlanes cells = render::AdaptiveBoxSums(img.sums().planes(), kPictureHalfBox, kPictureMinRays);
    const render::RgbImage pic = render::LinearDegreePicture(cells, kPictureMaxDegree);
    const std::vector<std::uint8_t> png = render::encodeSrgbPng(
        pic.width, pic.height, pic.rgb, {{"Title", "degree of linear polarisation"}, {"Software", "iceray"}});
    if (png.empty()) {
      out.io.note("iceray: cannot encode " + *picturePath);
      failed_ = true;
    } else {
      out.io.writeFile(*picturePath, std::span<const unsigned char>(png.data(), png.size()));
    }
  }
}

}  // namespace iceray::films
