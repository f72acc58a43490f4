#include "iceray/render/stokes.h"

#include <fitsio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "iceray/render/pngfile.h"
#include "platform/charset.h"

namespace iceray::render {

namespace {

constexpr double kFixedOne = 1073741824.0;  // 2^30

std::int64_t fixedPoint(float x) {
  if (!(x >= -1.0f)) x = -1.0f;  // also NaN
  if (x > 1.0f) x = 1.0f;
  return std::llround(double(x) * kFixedOne);
}

std::string fitsError(const char* what, int status) {
  char text[FLEN_STATUS] = {};
  fits_get_errstatus(status, text);
  fits_clear_errmsg();
  return std::string(what) + ": " + text;
}

}  // namespace

StokesAccumulator::StokesAccumulator(int width, int height)
    : width_(width > 0 ? width : 0), height_(height > 0 ? height : 0) {
  const std::size_t n = std::size_t(width_) * std::size_t(height_);
  n_.assign(n, 0);
  q_.assign(n, 0);
  u_.assign(n, 0);
  v_.assign(n, 0);
}

void StokesAccumulator::add(int x, int y, const Stokes& st) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  const std::size_t i = index(x, y);
  n_[i] += 1;
  q_[i] += fixedPoint(st.Q);
  u_[i] += fixedPoint(st.U);
  v_[i] += fixedPoint(st.V);
}

void StokesAccumulator::addShared(int x, int y, const Stokes& st) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  using Ref = std::atomic_ref<std::int64_t>;
  const std::size_t i = index(x, y);
  std::atomic_ref<std::int32_t>(n_[i]).fetch_add(1, std::memory_order_relaxed);
  Ref(q_[i]).fetch_add(fixedPoint(st.Q), std::memory_order_relaxed);
  Ref(u_[i]).fetch_add(fixedPoint(st.U), std::memory_order_relaxed);
  Ref(v_[i]).fetch_add(fixedPoint(st.V), std::memory_order_relaxed);
}

void StokesAccumulator::prefetch(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  const std::size_t i = index(x, y);
  __builtin_prefetch(&n_[i], 1);
  __builtin_prefetch(&q_[i], 1);
  __builtin_prefetch(&u_[i], 1);
  __builtin_prefetch(&v_[i], 1);
}

void StokesAccumulator::merge(const StokesAccumulator& other) {
  if (other.width_ != width_ || other.height_ != height_) return;
  for (std::size_t i = 0; i < n_.size(); ++i) {
    n_[i] += other.n_[i];
    q_[i] += other.q_[i];
    u_[i] += other.u_[i];
    v_[i] += other.v_[i];
  }
}

StokesPlanes StokesAccumulator::planes(const std::vector<float>& scale) const {
  StokesPlanes p;
  p.width = width_;
  p.height = height_;
  const std::size_t n = n_.size();
  p.I.resize(n);
  p.Q.resize(n);
  p.U.resize(n);
  p.V.resize(n);
  const bool scaled = scale.size() == n;
  for (std::size_t i = 0; i < n; ++i) {
    const double f = scaled ? double(scale[i]) : 1.0;
    p.I[i] = float(double(n_[i]) * f);
    p.Q[i] = float(double(q_[i]) / kFixedOne * f);
    p.U[i] = float(double(u_[i]) / kFixedOne * f);
    p.V[i] = float(double(v_[i]) / kFixedOne * f);
  }
  return p;
}

std::string EncodeStokesFits(const StokesPlanes& planes, const std::vector<FitsKeyword>& keywords,
                             std::vector<std::uint8_t>& cube) {
  cube.clear();
  const std::size_t npix = std::size_t(planes.width) * std::size_t(planes.height);
  if (planes.width <= 0 || planes.height <= 0 || planes.I.size() != npix || planes.Q.size() != npix ||
      planes.U.size() != npix || planes.V.size() != npix) {
    return "Stokes cube: planes of " + std::to_string(planes.width) + "x" + std::to_string(planes.height) +
           " pixels do not match their data";
  }

  // The cube in memory; cfitsio grows the buffer with realloc and gives its final size on close.
  std::size_t size = 2880;
  void* buffer = std::malloc(size);
  if (buffer == nullptr) return "Stokes cube: out of memory";
  fitsfile* f = nullptr;
  int status = 0;
  std::string error;
  if (fits_create_memfile(&f, &buffer, &size, 2880 * 64, std::realloc, &status) != 0) {
    std::free(buffer);
    return fitsError("Stokes cube", status);
  }
  long axes[3] = {planes.width, planes.height, 4};
  fits_create_img(f, FLOAT_IMG, 3, axes, &status);
  char ctype[] = "STOKES";
  double one = 1.0;
  fits_update_key_str(f, "CTYPE3", ctype, "I, Q, U, V", &status);
  fits_update_key_dbl(f, "CRVAL3", one, -1, "plane 1 is I", &status);
  fits_update_key_dbl(f, "CDELT3", one, -1, "then Q, U, V", &status);
  fits_update_key_dbl(f, "CRPIX3", one, -1, "", &status);
  // One COMMENT card holds 72 characters: each line here fits one, so none is cut mid-sentence.
  fits_write_comment(f, "Q and U refer to the image's vertical (axis 2); their angles run", &status);
  fits_write_comment(f, "counter-clockwise as seen on the image. V > 0: the field turns", &status);
  fits_write_comment(f, "counter-clockwise on the image.", &status);
  if (status != 0) error = fitsError("Stokes cube header", status);
  bool longStrings = false;
  for (const FitsKeyword& k : keywords) {
    if (status != 0) break;
    std::string name = k.name, comment = k.comment;
    if (name == "COMMENT" || name == "HISTORY") {
      const std::string* text = std::get_if<std::string>(&k.value);
      const std::string value = text != nullptr ? *text : std::string();
      if (name == "COMMENT") {
        fits_write_comment(f, value.c_str(), &status);
      } else {
        fits_write_history(f, value.c_str(), &status);
      }
    } else if (const auto* s = std::get_if<std::string>(&k.value)) {
      std::string value = *s;
      if (value.size() > 68 && !longStrings) {
        fits_write_key_longwarn(f, &status);  // announces the continued-string convention
        longStrings = true;
      }
      fits_update_key_longstr(f, name.c_str(), value.data(), comment.c_str(), &status);
    } else if (const auto* d = std::get_if<double>(&k.value)) {
      fits_update_key_dbl(f, name.c_str(), *d, -15, comment.c_str(), &status);
    } else if (const auto* l = std::get_if<long long>(&k.value)) {
      fits_update_key_lng(f, name.c_str(), LONGLONG(*l), comment.c_str(), &status);
    } else {
      int b = std::get<bool>(k.value) ? 1 : 0;
      fits_update_key_log(f, name.c_str(), b, comment.c_str(), &status);
    }
    if (status != 0) error = fitsError(("Stokes cube keyword " + name).c_str(), status);
  }
  // Rows bottom to top, as FITS viewers show them.
  const float* plane[4] = {planes.I.data(), planes.Q.data(), planes.U.data(), planes.V.data()};
  std::vector<float> row(std::size_t(planes.width));
  LONGLONG first = 1;
  for (int p = 0; p < 4 && status == 0; ++p) {
    for (int y = planes.height - 1; y >= 0 && status == 0; --y) {
      std::memcpy(row.data(), plane[p] + std::size_t(y) * std::size_t(planes.width), row.size() * sizeof(float));
      fits_write_img(f, TFLOAT, first, LONGLONG(row.size()), row.data(), &status);
      first += LONGLONG(row.size());
    }
  }
  if (status != 0 && error.empty()) error = fitsError("Stokes cube data", status);
  int closeStatus = 0;
  fits_close_file(f, &closeStatus);
  if (closeStatus != 0 && error.empty()) error = fitsError("Stokes cube", closeStatus);
  if (!error.empty()) {
    std::free(buffer);
    return error;
  }

  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  cube.assign(bytes, bytes + size);
  std::free(buffer);
  return {};
}

std::string WriteStokesFits(const std::string& path, const StokesPlanes& planes,
                            const std::vector<FitsKeyword>& keywords) {
  std::vector<std::uint8_t> cube;
  if (std::string error = EncodeStokesFits(planes, keywords, cube); !error.empty()) return error;
  // Written whole through a replacement file: path is either the old file or the whole cube.
  const WriteResult r = writeWholeFile(path, cube);
  if (!r.ok) return r.message;
  return {};
}

// Samples of the viridis colour map (S. van der Walt and N. Smith, matplotlib 2.0's default map,
// released to the public domain under CC0) at the entries 0, 32, ..., 224 and 255 of its 256.
namespace {
struct Stop {
  float t, r, g, b;
};
constexpr Stop kViridis[] = {
    {0.0f / 255.0f, 0.267004f, 0.004874f, 0.329415f},   {32.0f / 255.0f, 0.278826f, 0.175490f, 0.483397f},
    {64.0f / 255.0f, 0.229739f, 0.322361f, 0.545706f},  {96.0f / 255.0f, 0.172719f, 0.448791f, 0.557885f},
    {128.0f / 255.0f, 0.127568f, 0.566949f, 0.550556f}, {160.0f / 255.0f, 0.157851f, 0.683765f, 0.501686f},
    {192.0f / 255.0f, 0.369214f, 0.788888f, 0.382914f}, {224.0f / 255.0f, 0.678489f, 0.863742f, 0.189503f},
    {1.0f, 0.993248f, 0.906157f, 0.143936f},
};

std::uint8_t byteOf(float v) { return std::uint8_t(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)); }

void setPixel(RgbImage& img, int x, int y, const std::uint8_t c[3]) {
  if (x < 0 || y < 0 || x >= img.width || y >= img.height) return;
  std::uint8_t* p = &img.rgb[(std::size_t(y) * std::size_t(img.width) + std::size_t(x)) * 3];
  p[0] = c[0];
  p[1] = c[1];
  p[2] = c[2];
}

void drawText(RgbImage& img, int x, int y, const std::string& text, const std::uint8_t c[3]) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint8_t* glyph = platform::kCharset8x16[static_cast<unsigned char>(text[i])];
    for (int row = 0; row < 16; ++row)
      for (int col = 0; col < 8; ++col)
        if ((glyph[row] >> (7 - col)) & 1u) setPixel(img, x + int(i) * 8 + col, y + row, c);
  }
}
}  // namespace

void ViridisColour(float t, std::uint8_t rgb[3]) {
  if (!(t >= 0.0f)) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  int k = 0;
  while (k < 7 && t > kViridis[k + 1].t) ++k;
  const Stop& a = kViridis[k];
  const Stop& b = kViridis[k + 1];
  const float w = (t - a.t) / (b.t - a.t);
  rgb[0] = byteOf(a.r + (b.r - a.r) * w);
  rgb[1] = byteOf(a.g + (b.g - a.g) * w);
  rgb[2] = byteOf(a.b + (b.b - a.b) * w);
}

RgbImage LinearDegreePicture(const StokesPlanes& planes, float maxDegree) {
  RgbImage img;
  img.width = planes.width > 0 ? planes.width : 0;
  img.height = planes.height > 0 ? planes.height + kScaleBarHeight : 0;
  img.rgb.assign(std::size_t(img.width) * std::size_t(img.height) * 3, 0);
  if (img.width == 0) return img;
  if (!(maxDegree > 0.0f)) maxDegree = 1.0f;
  for (int y = 0; y < planes.height; ++y) {
    for (int x = 0; x < planes.width; ++x) {
      const std::size_t i = std::size_t(y) * std::size_t(planes.width) + std::size_t(x);
      const Stokes st{planes.I[i], planes.Q[i], planes.U[i], planes.V[i]};
      if (!(st.I > 0.0f)) continue;
      std::uint8_t c[3];
      ViridisColour(LinearDegree(st) / maxDegree, c);
      setPixel(img, x, y, c);
    }
  }
  // Scale bar: the ramp across the middle of the width, 10 pixels tall, ticks and labels below it.
  const int top = planes.height + 4;
  const int x0 = img.width / 10, x1 = img.width - 1 - img.width / 10;
  const std::uint8_t white[3] = {255, 255, 255};
  if (x1 <= x0) return img;
  for (int x = x0; x <= x1; ++x) {
    std::uint8_t c[3];
    ViridisColour(float(x - x0) / float(x1 - x0), c);
    for (int y = top; y < top + 10; ++y) setPixel(img, x, y, c);
  }
  // Ticks at the smallest round per-cent step that gives at most 5 intervals.
  const double maxPercent = double(maxDegree) * 100.0;
  double step = 100.0;
  for (double s : {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 50.0}) {
    if (maxPercent / s <= 5.0 + 1e-9) {
      step = s;
      break;
    }
  }
  // Labels centred under their ticks, kept inside the picture; one that would touch the previous
  // label is left out.
  int labelEnd = -1000;
  for (int k = 0;; ++k) {
    const double v = k * step;
    if (v > maxPercent * (1.0 + 1e-9)) break;
    const int x = x0 + int(std::lround(v / maxPercent * (x1 - x0)));
    for (int y = top + 10; y < top + 14; ++y) setPixel(img, x, y, white);
    char label[32];
    std::snprintf(label, sizeof label, step < 1.0 ? "%.1f%%" : "%.0f%%", v);
    const std::string text(label);
    const int w = int(text.size()) * 8;
    const int lx = std::min(std::max(x - w / 2, 0), img.width - w);
    if (lx < labelEnd + 8 || lx < 0) continue;
    drawText(img, lx, top + 16, text, white);
    labelEnd = lx + w;
  }
  return img;
}

}  // namespace iceray::render
