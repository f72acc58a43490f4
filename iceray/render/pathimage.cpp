#include "iceray/render/pathimage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "iceray/render/colour.h"
#include "iceray/render/rowbands.h"
#include "platform/charset.h"

namespace iceray::render {

PathImage::PathImage(const ImageGeometry& g)
    : total_(g, ColourMode::Grey),
      tilesX_((g.width() + kTile - 1) / kTile),
      tilesY_((g.height() + kTile - 1) / kTile) {}

void PathImage::add(std::int32_t cls, std::int32_t pixel) {
  total_.addPixel(pixel);
  if (cls < 0 || cls >= kImageClasses) return;
  const auto c = static_cast<std::size_t>(cls);
  if (tileOf_.size() <= c) {
    tileOf_.resize(c + 1);
    classRays_.resize(c + 1, 0);
  }
  std::vector<std::int32_t>& index = tileOf_[c];
  if (index.empty()) index.assign(static_cast<std::size_t>(tilesX_) * static_cast<std::size_t>(tilesY_), -1);
  const std::int32_t x = pixel % total_.geometry().width(), y = pixel / total_.geometry().width();
  const auto t = static_cast<std::size_t>((y / kTile) * tilesX_ + x / kTile);
  if (index[t] < 0) {
    index[t] = static_cast<std::int32_t>(tiles_.size() / (kTile * kTile));
    tiles_.resize(tiles_.size() + kTile * kTile, 0);
  }
  tiles_[static_cast<std::size_t>(index[t]) * kTile * kTile + static_cast<std::size_t>((y % kTile) * kTile + x % kTile)] += 1;
  classRays_[c] += 1;
}

std::uint64_t PathImage::classRays(std::int32_t cls) const {
  return cls >= 0 && static_cast<std::size_t>(cls) < classRays_.size() ? classRays_[static_cast<std::size_t>(cls)] : 0;
}

std::uint32_t PathImage::countAt(std::int32_t cls, std::int32_t pixel) const {
  const std::vector<std::int32_t>& index = tileOf_[static_cast<std::size_t>(cls)];
  if (index.empty()) return 0;
  const std::int32_t x = pixel % total_.geometry().width(), y = pixel / total_.geometry().width();
  const std::int32_t t = index[static_cast<std::size_t>((y / kTile) * tilesX_ + x / kTile)];
  if (t < 0) return 0;
  return tiles_[static_cast<std::size_t>(t) * kTile * kTile + static_cast<std::size_t>((y % kTile) * kTile + x % kTile)];
}

void PathImage::countHaloLight(const DevelopOptions& opt) {
  const std::vector<std::uint8_t> mask = exposureMaskBytes(total_, opt, kHaloFromDeg - kSunRadiusDeg);
  haloRays_ = 0;
  for (std::size_t i = 0; i < mask.size(); ++i)
    if (mask[i] != 0) haloRays_ += total_.count(static_cast<std::int32_t>(i));
  classHalo_.assign(tileOf_.size(), 0);
  const std::int32_t w = total_.geometry().width(), h = total_.geometry().height();
  for (std::size_t c = 0; c < tileOf_.size(); ++c) {
    const std::vector<std::int32_t>& index = tileOf_[c];
    for (std::size_t t = 0; t < index.size(); ++t) {
      if (index[t] < 0) continue;
      const std::int32_t x0 = static_cast<std::int32_t>(t) % tilesX_ * kTile, y0 = static_cast<std::int32_t>(t) / tilesX_ * kTile;
      for (std::int32_t y = y0; y < std::min(h, y0 + kTile); ++y)
        for (std::int32_t x = x0; x < std::min(w, x0 + kTile); ++x) {
          const auto i = static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
          if (mask[i] != 0) classHalo_[c] += tiles_[static_cast<std::size_t>(index[t]) * kTile * kTile + static_cast<std::size_t>((y - y0) * kTile + (x - x0))];
        }
    }
  }
}

std::uint64_t PathImage::classHaloRays(std::int32_t cls) const {
  return cls >= 0 && static_cast<std::size_t>(cls) < classHalo_.size() ? classHalo_[static_cast<std::size_t>(cls)] : 0;
}

std::vector<std::int32_t> PathImage::brightest(std::int32_t k) const {
  std::vector<std::int32_t> order(classHalo_.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
    return classHalo_[static_cast<std::size_t>(a)] > classHalo_[static_cast<std::size_t>(b)];
  });
  std::vector<std::int32_t> out;
  for (const std::int32_t c : order)
    if (static_cast<std::int32_t>(out.size()) < k && classHalo_[static_cast<std::size_t>(c)] > 0) out.push_back(c);
  return out;
}

Vec3 PathImage::hue(std::int32_t i) {
  // Twelve hues far apart (sRGB-encoded values), each brought to luminance 1 so that a path's
  // brightness in the image is its radiance.
  static const double palette[kMaxHues][3] = {
      {230, 40, 40},  {40, 200, 60},  {60, 110, 255}, {250, 210, 30}, {220, 60, 220}, {40, 210, 230},
      {255, 130, 20}, {150, 80, 255}, {170, 240, 60}, {255, 130, 170}, {30, 150, 130}, {170, 110, 60}};
  auto linear = [](double v) {
    v /= 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  const double* p = palette[i % kMaxHues];
  Vec3 c = {linear(p[0]), linear(p[1]), linear(p[2])};
  const double y = luminance(c);
  for (double& x : c) x /= y;
  return c;
}

Developed PathImage::develop(const std::vector<std::int32_t>& shown, const std::vector<std::string>& labels,
                             const DevelopOptions& opt) const {
  const ImageGeometry& g = total_.geometry();
  const std::vector<double>& omega = total_.solidAngles();
  const auto n = static_cast<std::size_t>(g.pixelCount());
  std::vector<double> rgb(3 * n, 0.0);
  std::vector<Vec3> hues;
  for (std::size_t k = 0; k < shown.size(); ++k) hues.push_back(hue(static_cast<std::int32_t>(k)));
  forRowBands(g.height(), opt.threads, [&](std::int32_t, std::int32_t y0, std::int32_t y1) {
    const auto w = static_cast<std::size_t>(g.width());
    for (std::size_t i = static_cast<std::size_t>(y0) * w; i < static_cast<std::size_t>(y1) * w; ++i) {
      if (!(omega[i] > 0.0)) continue;
      const auto px = static_cast<std::int32_t>(i);
      double rest = static_cast<double>(total_.count(px));
      Vec3 c = {0.0, 0.0, 0.0};
      for (std::size_t k = 0; k < shown.size(); ++k) {
        const double m = countAt(shown[k], px);
        rest -= m;
        for (std::size_t j = 0; j < 3; ++j) c[j] += m * hues[k][j];
      }
      for (std::size_t j = 0; j < 3; ++j) rgb[3 * i + j] = (c[j] + rest) / omega[i];
    }
  });
  Developed out = developRgb(total_, rgb, opt);

  // The legend: one line per shown class, its hue, its path and its share; then the rest.
  const std::int32_t scale = std::max(1, g.height() / 512);
  const std::int32_t lineH = 18 * scale, x0 = 8 * scale, y0 = 8 * scale;
  const std::int32_t lines = static_cast<std::int32_t>(shown.size()) + 2;
  std::size_t longest = 0;
  for (const std::string& l : labels) longest = std::max(longest, l.size());
  const std::int32_t boxW = std::min(g.width(), x0 + static_cast<std::int32_t>(longest + 14) * 8 * scale);
  const std::int32_t boxH = std::min(g.height(), y0 + lines * lineH + 4 * scale);
  for (std::int32_t y = 0; y < boxH; ++y)
    for (std::int32_t x = 0; x < boxW; ++x)
      for (std::int32_t j = 0; j < 3; ++j) {
        std::uint8_t& b = out.rgb[3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(g.width()) + static_cast<std::size_t>(x)) + static_cast<std::size_t>(j)];
        b = static_cast<std::uint8_t>(b / 4);  // darkened, the sky still seen through it
      }
  const std::uint8_t white[3] = {235, 235, 235};
  drawText(out.rgb, g.width(), g.height(), x0, y0, "path   share of the halo light", scale, white);
  const double total = static_cast<double>(std::max<std::uint64_t>(1, haloRays()));
  std::uint64_t shownRays = 0;
  for (std::size_t k = 0; k <= shown.size(); ++k) {
    const std::int32_t y = y0 + static_cast<std::int32_t>(k + 1) * lineH;
    std::uint8_t swatch[3];
    std::string text;
    char share[32];
    if (k < shown.size()) {
      const Vec3 h = hue(static_cast<std::int32_t>(k));
      const double top = std::max({h[0], h[1], h[2]});
      for (std::size_t j = 0; j < 3; ++j) swatch[j] = srgbByte(h[j] / top);
      const std::uint64_t r = classHaloRays(shown[k]);
      shownRays += r;
      std::snprintf(share, sizeof share, "%5.1f %%", 100.0 * static_cast<double>(r) / total);
      text = (k < labels.size() ? labels[k] : std::string("?"));
    } else {
      swatch[0] = swatch[1] = swatch[2] = 190;
      std::snprintf(share, sizeof share, "%5.1f %%", 100.0 * static_cast<double>(haloRays() - shownRays) / total);
      text = "other paths";
    }
    for (std::int32_t yy = y + 3 * scale; yy < y + 13 * scale && yy < g.height(); ++yy)
      for (std::int32_t xx = x0; xx < x0 + 10 * scale && xx < g.width(); ++xx)
        for (std::size_t j = 0; j < 3; ++j)
          out.rgb[3 * (static_cast<std::size_t>(yy) * static_cast<std::size_t>(g.width()) + static_cast<std::size_t>(xx)) + j] = swatch[j];
    text.resize(std::max<std::size_t>(text.size(), longest), ' ');
    drawText(out.rgb, g.width(), g.height(), x0 + 16 * scale, y, text + "  " + share, scale, white);
  }
  return out;
}

void drawText(std::vector<std::uint8_t>& rgb, std::int32_t w, std::int32_t h, std::int32_t x, std::int32_t y,
              const std::string& text, std::int32_t scale, const std::uint8_t colour[3]) {
  for (std::size_t k = 0; k < text.size(); ++k) {
    const std::uint8_t* glyph = platform::kCharset8x16[static_cast<unsigned char>(text[k])];
    for (std::int32_t row = 0; row < 16; ++row)
      for (std::int32_t col = 0; col < 8; ++col) {
        if ((glyph[row] & (0x80 >> col)) == 0) continue;
        for (std::int32_t dy = 0; dy < scale; ++dy)
          for (std::int32_t dx = 0; dx < scale; ++dx) {
            const std::int32_t px = x + (static_cast<std::int32_t>(k) * 8 + col) * scale + dx, py = y + row * scale + dy;
            if (px < 0 || py < 0 || px >= w || py >= h) continue;
            for (std::size_t j = 0; j < 3; ++j)
              rgb[3 * (static_cast<std::size_t>(py) * static_cast<std::size_t>(w) + static_cast<std::size_t>(px)) + j] = colour[j];
          }
      }
  }
}

}  // namespace iceray::render
