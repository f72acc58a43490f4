// Sky-image geometry: projection radii, agreement with the chart, pixel placement, the inverse
// projection, pixel solid angles and the flat radiance of an isotropic sky.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "iceray/films/chart/skyplot.h"
#include "iceray/iceray_fixture.h"
#include "iceray/render/projection.h"

namespace {

using iceray::render::ImageGeometry;
using iceray::render::ImageSettings;
using iceray::render::Projection;

constexpr double kPi = std::numbers::pi;
constexpr Projection kAll[] = {Projection::Equidistant, Projection::Gnomonic, Projection::EqualArea,
                               Projection::Stereographic};

ImageGeometry geometry(const ImageSettings& s) {
  std::string error;
  auto g = ImageGeometry::make(s, &error);
  EXPECT_TRUE(g.has_value()) << error;
  return *g;
}

// Uniform numbers from a fixed 64-bit stream, the same on every library.
struct Uniform {
  std::mt19937_64 gen;
  explicit Uniform(std::uint64_t seed) : gen(seed) {}
  double operator()() { return static_cast<double>(gen() >> 11) * 0x1.0p-53; }
};

TEST(ProjectionNames, KnownAndUnknown) {
  for (Projection p : kAll) EXPECT_EQ(iceray::render::projectionFromName(iceray::render::projectionName(p)), p);
  EXPECT_FALSE(iceray::render::projectionFromName("orthographic").has_value());
  EXPECT_FALSE(iceray::render::projectionFromName("").has_value());
  EXPECT_FALSE(iceray::render::projectionFromName("Gnomonic").has_value());
}

// rho(theta) from the defining formulas, and the radius of a projected direction at that theta.
TEST(ProjectionRadius, TableOfAngles) {
  struct Row {
    double thetaDeg, equidistant, gnomonic, equalArea, stereographic;
  };
  const Row rows[] = {
      {0.5, 0.005556, 0.008727, 0.006171, 0.004363}, {10, 0.111111, 0.176327, 0.123257, 0.087489},
      {22, 0.244444, 0.404026, 0.269845, 0.194380},  {46, 0.511111, 1.035530, 0.552577, 0.424475},
      {60, 0.666667, 1.732051, 0.707107, 0.577350},  {85, 0.944444, 11.430052, 0.955429, 0.916331},
  };
  for (const Row& r : rows) {
    const double expected[4] = {r.equidistant, r.gnomonic, r.equalArea, r.stereographic};
    const double t = r.thetaDeg * kPi / 180.0;
    for (int k = 0; k < 4; ++k) {
      const Projection p = kAll[k];
      SCOPED_TRACE(std::string(iceray::render::projectionName(p)) + " at " + std::to_string(r.thetaDeg));
      EXPECT_NEAR(iceray::render::rhoOfTheta(p, t), expected[k], 1e-6);
      EXPECT_NEAR(iceray::render::thetaOfRho(p, expected[k]), t, 1e-5);
      // View angles 0: the view frame is the lab frame, the view axis +y.
      ImageSettings s;
      s.projection = p;
      const auto g = geometry(s);
      for (double psi : {0.3, 2.0, 4.4}) {
        const float d[3] = {static_cast<float>(std::sin(t) * std::cos(psi)), static_cast<float>(std::cos(t)),
                            static_cast<float>(std::sin(t) * std::sin(psi))};
        float u = 0, v = 0;
        ASSERT_TRUE(g.chartPoint(d, u, v));
        EXPECT_NEAR(std::hypot(u, v), expected[k], 2e-5 * (1.0 + expected[k] * expected[k]));
      }
    }
  }
  EXPECT_NEAR(iceray::render::rhoOfTheta(Projection::EqualArea, kPi / 2), 1.0, 1e-15);
  EXPECT_NEAR(iceray::render::rhoOfTheta(Projection::Stereographic, kPi / 2), 1.0, 1e-15);
}

// For the chart's two projections the image's chart point is the chart's own (uplot, vplot),
// under a tilted, panned and rolled view, and both reject the same directions.
TEST(ProjectionChart, SameChartPointsAsTheChart) {
  for (std::int32_t iproj : {1, 0}) {
    icetest::IcerayFixture f;
    auto& s = f.p->s;
    s.projst.iproj = iproj;
    s.projst.velev = 23.0f;
    s.projst.vazim = -17.0f;
    s.projst.vroll = 9.0f;
    iceray::setViewAngles(f.p->chart);
    // A viewing area that clips every point, so that the chart computes (uplot, vplot) and marks nothing.
    s.viewst.umin = s.viewst.umax = s.viewst.vmin = s.viewst.vmax = 1000.0f;
    ImageSettings is;
    is.projection = iproj != 0 ? Projection::Equidistant : Projection::Gnomonic;
    is.velev = 23.0f;
    is.vazim = -17.0f;
    is.vroll = 9.0f;
    const auto g = geometry(is);
    Uniform u(7 + static_cast<std::uint64_t>(iproj));
    int marked = 0;
    for (int i = 0; i < 4000; ++i) {
      const double z = 2.0 * u() - 1.0, phi = 2.0 * kPi * u(), r = std::sqrt(1.0 - z * z);
      const float d[3] = {static_cast<float>(r * std::cos(phi)), static_cast<float>(r * std::sin(phi)),
                          static_cast<float>(z)};
      s.rayst.uplot = s.rayst.vplot = std::nanf("");
      iceray::plotdir(f.p->chart, d);
      float uu = 0, vv = 0;
      const bool ours = g.chartPoint(d, uu, vv);
      const bool chart = !std::isnan(s.rayst.uplot);
      ASSERT_EQ(ours, chart) << "direction " << d[0] << " " << d[1] << " " << d[2];
      if (!chart) continue;
      ++marked;
      const float tol = 1e-5f * (1.0f + std::fabs(s.rayst.uplot) + std::fabs(s.rayst.vplot));
      EXPECT_NEAR(uu, s.rayst.uplot, tol);
      EXPECT_NEAR(vv, s.rayst.vplot, tol);
    }
    EXPECT_GT(marked, 1000);
  }
}

TEST(ImagePlacement, CentreTopEdgeAndWidthFromTheViewingArea) {
  ImageSettings s;
  s.umin = -1.5f;
  s.umax = 1.5f;
  s.vmin = -1.0f;
  s.vmax = 1.0f;
  s.height = 100;
  const auto g = geometry(s);
  EXPECT_EQ(g.width(), 150);
  EXPECT_EQ(g.height(), 100);
  EXPECT_EQ(g.pixelOfChartPoint(0.0f, 0.0f), 50 * 150 + 75);           // the chart's centre in the middle
  EXPECT_EQ(g.pixelOfChartPoint(0.0f, 1.0f), 75);                      // vmax on the top row
  EXPECT_EQ(g.pixelOfChartPoint(0.0f, -1.0f), 99 * 150 + 75);          // vmin = -vmax on the bottom row
  EXPECT_EQ(g.pixelOfChartPoint(1.5f, 0.0f), 50 * 150 + 149);          // umax on the last column
  EXPECT_EQ(g.pixelOfChartPoint(-1.5f, 0.0f), 50 * 150);
  EXPECT_EQ(g.pixelOfChartPoint(1.51f, 0.0f), -1);                     // outside the viewing area
  EXPECT_EQ(g.pixelOfChartPoint(0.0f, 1.01f), -1);
  // A direction above the view centre is higher in the image.
  const float up[3] = {0.0f, std::cos(0.2f), -std::sin(0.2f)};
  const std::int32_t px = g.pixelOf(up);
  ASSERT_GE(px, 0);
  EXPECT_LT(px / g.width(), 50);
  EXPECT_EQ(px % g.width(), 75);
}

TEST(ImagePlacement, AsymmetricAreaAndGivenSize) {
  ImageSettings s;
  s.umin = 0.0f;  // the chart's centre stays in the middle, only the right half is shown
  s.umax = 2.0f;
  s.vmin = 0.0f;
  s.vmax = 1.0f;
  s.height = 64;
  const auto g = geometry(s);
  EXPECT_EQ(g.width(), 128);
  EXPECT_EQ(g.pixelOfChartPoint(-0.1f, 0.5f), -1);
  EXPECT_EQ(g.pixelOfChartPoint(0.1f, -0.1f), -1);
  s.width = 40;
  s.height = 30;
  const auto h = geometry(s);
  EXPECT_EQ(h.width(), 40);
  EXPECT_EQ(h.height(), 30);
  EXPECT_FLOAT_EQ(h.scale(), 15.0f);
  EXPECT_EQ(h.pixelOfChartPoint(1.9f, 0.5f), -1);  // inside the viewing area, beyond the image
}

TEST(ImagePlacement, BadSettings) {
  struct Row {
    float vmax, umin, umax;
    std::int32_t w, h;
  };
  const Row rows[] = {{0.0f, -1, 1, 0, 100}, {-1.0f, -1, 1, 0, 100}, {1.0f, 1, -1, 0, 100},
                      {1.0f, -1, 1, 0, 0},   {1.0f, -1, 1, -3, 10},  {1.0f, -1, 1, 20000, 10},
                      {1.0f, -1, 1, 0, 20000}, {1.0f, -100, 100, 0, 1000}};
  for (const Row& r : rows) {
    ImageSettings s;
    s.vmax = r.vmax;
    s.umin = r.umin;
    s.umax = r.umax;
    s.width = r.w;
    s.height = r.h;
    std::string error;
    EXPECT_FALSE(ImageGeometry::make(s, &error).has_value()) << r.vmax << " " << r.w << "x" << r.h;
    EXPECT_FALSE(error.empty());
  }
}

// Pixel centre -> chart point -> direction -> the same pixel and chart point.
TEST(InverseProjection, RoundTrip) {
  for (Projection p : kAll) {
    ImageSettings s;
    s.projection = p;
    s.velev = 31.0f;
    s.vazim = 12.0f;
    s.vroll = -6.0f;
    s.height = 96;
    const auto g = geometry(s);
    int checked = 0;
    for (std::int32_t y = 0; y < g.height(); y += 5) {
      for (std::int32_t x = 0; x < g.width(); x += 5) {
        double u, v, d[3];
        g.chartPointAt(x + 0.5, y + 0.5, u, v);
        if (!g.directionAt(u, v, d)) continue;
        EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0, 1e-6);  // the view angles' sines are single
        const float df[3] = {static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2])};
        float uu, vv;
        if (!g.chartPoint(df, uu, vv)) continue;  // on the gnomonic limit
        EXPECT_NEAR(uu, u, 2e-5 * (1 + std::fabs(u)));
        EXPECT_NEAR(vv, v, 2e-5 * (1 + std::fabs(v)));
        EXPECT_EQ(g.pixelOf(df), y * g.width() + x);
        ++checked;
      }
    }
    EXPECT_GT(checked, 200) << iceray::render::projectionName(p);
  }
}

double total(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return s;
}

// The pixels' solid angles add up to the solid angle the viewing area covers.
TEST(PixelSolidAngle, SumsToTheCoveredSolidAngle) {
  struct Row {
    Projection p;
    float umin, umax, vmin, vmax;
    double expected;
  };
  const Row rows[] = {
      {Projection::Equidistant, -1, 1, -1, 1, 2 * kPi},  // the whole front hemisphere
      {Projection::EqualArea, -1, 1, -1, 1, 2 * kPi},
      {Projection::Stereographic, -1, 1, -1, 1, 2 * kPi},
      {Projection::Equidistant, -1, 1, 0, 1, kPi},  // its upper half
      {Projection::Equidistant, -1.3f, 1.3f, -1.3f, 1.3f, 2 * kPi},
      // A square of half-side 1 on the tangent plane: 4 asin(sin 45 deg sin 45 deg).
      {Projection::Gnomonic, -1, 1, -1, 1, 4 * std::asin(0.5)},
      // Everything the gnomonic chart shows: the cap within arccos 0.01 of the axis.
      {Projection::Gnomonic, -150, 150, -150, 150, 2 * kPi * (1 - 0.01)},
  };
  for (const Row& r : rows) {
    ImageSettings s;
    s.projection = r.p;
    s.umin = r.umin;
    s.umax = r.umax;
    s.vmin = r.vmin;
    s.vmax = r.vmax;
    s.height = 128;
    const auto g = geometry(s);
    EXPECT_NEAR(total(g.pixelSolidAngles()), r.expected, 1e-9 * r.expected)
        << iceray::render::projectionName(r.p) << " vmin " << r.vmin << " vmax " << r.vmax;
  }
}

// Inside the hemisphere the equal-area projection gives every whole pixel the same solid angle,
// 2 sr per unit of chart area.
TEST(PixelSolidAngle, EqualAreaPixelsAreEqual) {
  ImageSettings s;
  s.projection = Projection::EqualArea;
  s.height = 64;
  const auto g = geometry(s);
  const auto omega = g.pixelSolidAngles();
  const double expected = 2.0 / (static_cast<double>(g.scale()) * g.scale());
  int inside = 0;
  for (std::int32_t y = 0; y < g.height(); ++y)
    for (std::int32_t x = 0; x < g.width(); ++x) {
      double u0, v0, u1, v1;
      g.chartPointAt(x, y, u0, v0);
      g.chartPointAt(x + 1, y + 1, u1, v1);
      const double far = std::max(std::hypot(u0, v0), std::max(std::hypot(u1, v0), std::max(std::hypot(u0, v1), std::hypot(u1, v1))));
      if (far > 1.0) continue;
      EXPECT_NEAR(omega[static_cast<std::size_t>(y * g.width() + x)], expected, 1e-12);
      ++inside;
    }
  EXPECT_GT(inside, 2800);
}

// Rays from every direction alike: counts over solid angles are the same radiance everywhere,
// N / (4 pi). Compared on 8 x 8 pixel tiles within 5 standard deviations of the count.
TEST(PixelSolidAngle, IsotropicSkyHasFlatRadiance) {
  constexpr int kRays = 2'000'000;
  for (Projection p : kAll) {
    ImageSettings s;
    s.projection = p;
    s.velev = 40.0f;
    s.vazim = 25.0f;
    s.height = 64;
    const auto g = geometry(s);
    const auto omega = g.pixelSolidAngles();
    std::vector<double> count(omega.size(), 0.0);
    Uniform u(2024);
    for (int i = 0; i < kRays; ++i) {
      const double z = 2.0 * u() - 1.0, phi = 2.0 * kPi * u(), r = std::sqrt(1.0 - z * z);
      const float d[3] = {static_cast<float>(r * std::cos(phi)), static_cast<float>(r * std::sin(phi)),
                          static_cast<float>(z)};
      const std::int32_t px = g.pixelOf(d);
      if (px >= 0) count[static_cast<std::size_t>(px)] += 1.0;
    }
    const double radiance = kRays / (4.0 * kPi);
    int tiles = 0;
    for (std::int32_t ty = 0; ty < g.height(); ty += 8)
      for (std::int32_t tx = 0; tx < g.width(); tx += 8) {
        double n = 0, w = 0;
        for (std::int32_t y = ty; y < ty + 8; ++y)
          for (std::int32_t x = tx; x < tx + 8; ++x) {
            n += count[static_cast<std::size_t>(y * g.width() + x)];
            w += omega[static_cast<std::size_t>(y * g.width() + x)];
          }
        const double expected = w * radiance;
        if (expected < 500) continue;
        EXPECT_NEAR(n, expected, 5.0 * std::sqrt(expected))
            << iceray::render::projectionName(p) << " tile " << tx << "," << ty;
        ++tiles;
      }
    EXPECT_GE(tiles, 40) << iceray::render::projectionName(p);
  }
}

}  // namespace
