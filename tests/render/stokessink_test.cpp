// The Stokes image of a run: the frame of a pixel, the Stokes vector of a ray in it, the block
// merge, and the adaptive sums of the polarisation picture.
#include "iceray/render/stokessink.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using iceray::render::ImageGeometry;
using iceray::render::ImageSettings;
using iceray::render::Projection;
using iceray::render::StokesImage;

ImageGeometry geometry(Projection p, float velev, float vazim, float vroll) {
  ImageSettings s;
  s.projection = p;
  s.velev = velev;
  s.vazim = vazim;
  s.vroll = vroll;
  s.umin = -0.8f, s.umax = 0.8f, s.vmin = -0.6f, s.vmax = 0.6f;
  s.height = 64;
  return *ImageGeometry::make(s);
}

// A ray shown at image position (x, y) whose field lies along the image direction (dx, dy) (y down):
// the field is the difference of the directions shown a little way along (dx, dy).
iceray::IcerayState rayAt(const ImageGeometry& g, double x, double y, double dx, double dy) {
  iceray::IcerayState s;
  s.polphys.physical = 1;
  double u, v, d[3], u2, v2, e[3];
  g.chartPointAt(x, y, u, v);
  g.directionAt(u, v, d);
  g.chartPointAt(x + 1e-3 * dx, y + 1e-3 * dy, u2, v2);
  g.directionAt(u2, v2, e);
  double n = 0;
  for (int j = 0; j < 3; ++j) {
    s.rayst.av3[j] = float(d[j]);
    e[j] -= d[j];
  }
  const double ed = e[0] * d[0] + e[1] * d[1] + e[2] * d[2];
  for (int j = 0; j < 3; ++j) {
    e[j] -= ed * d[j];
    n += e[j] * e[j];
  }
  for (int j = 0; j < 3; ++j) {
    s.polphys.fre[j] = float(e[j] / std::sqrt(n));
    s.polphys.fim[j] = 0.0f;
  }
  return s;
}

// Field along the image's vertical: Q = 1, in every projection and view, across the image. In the
// conformal (stereographic) image also: horizontal Q = -1; up-left (45 degrees counter-clockwise
// from the vertical as seen on the image) U = 1; up-right U = -1. (The other projections do not keep
// angles: away from the image's axes a field along the image's horizontal is not perpendicular to
// its vertical on the sky.)
TEST(StokesImage, RaysAreReferredToTheirPixelsVertical) {
  struct Field {
    double dx, dy, Q, U;
  };
  const Field fields[] = {{0, -1, 1, 0}, {1, 0, -1, 0}, {-1, -1, 0, 1}, {1, -1, 0, -1}};
  for (Projection p : {Projection::Equidistant, Projection::Gnomonic, Projection::EqualArea, Projection::Stereographic}) {
    for (const ImageGeometry& g : {geometry(p, 20, 0, 0), geometry(p, 40, 30, 25), geometry(p, 90, 0, 0)}) {
      const StokesImage img(g);
      for (double x : {3.5, 40.5, 80.5})
        for (double y : {2.5, 32.5, 60.5})
          for (const Field& f : fields) {
            if (p != Projection::Stereographic && f.Q != 1) continue;
            iceray::IcerayState s = rayAt(g, x, y, f.dx, f.dy);
            std::int32_t px;
            iceray::Stokes st;
            ASSERT_TRUE(img.measure(s, px, st));
            EXPECT_EQ(px, std::int32_t(y) * g.width() + std::int32_t(x));
            // The frame is the pixel centre's, and the pixel is small: a few 1e-3 at most.
            EXPECT_NEAR(st.Q, f.Q, 5e-3) << int(p) << " " << x << " " << y << " " << f.dx << f.dy;
            EXPECT_NEAR(st.U, f.U, 5e-3) << int(p) << " " << x << " " << y << " " << f.dx << f.dy;
            EXPECT_NEAR(st.V, 0.0, 1e-5);
          }
    }
  }
}

// The carried polarisation vector stands in for the field when the physical model is off.
TEST(StokesImage, TheCarriedVectorIsTheFieldOfTheDefaultModel) {
  const ImageGeometry g = geometry(Projection::Stereographic, 20, 0, 0);
  const StokesImage img(g);
  iceray::IcerayState s = rayAt(g, 20.5, 20.5, 1, 0);
  for (int j = 0; j < 3; ++j) {
    s.polar.evec[j] = s.polphys.fre[j];
    s.polphys.fre[j] = 0.0f;
  }
  s.polphys.physical = 0;
  std::int32_t px;
  iceray::Stokes st;
  ASSERT_TRUE(img.measure(s, px, st));
  EXPECT_NEAR(st.Q, -1.0, 5e-3);
}

TEST(StokesImage, BlocksMergeToTheSumsOfTheirRays) {
  const ImageGeometry g = geometry(Projection::Equidistant, 20, 0, 0);
  StokesImage whole(g), merged(g);
  iceray::render::StokesBlock a, b;
  a.image = b.image = &merged;
  for (int k = 0; k < 20; ++k) {
    iceray::IcerayState s = rayAt(g, 10.5 + k, 30.5, k % 3 - 1, -1);
    whole.add(s);
    (k < 7 ? a : b).add(s);
  }
  // Behind the view: not shown, not recorded.
  iceray::IcerayState behind;
  behind.rayst.av3[1] = -1.0f;
  a.add(behind);
  EXPECT_EQ(a.hits.size() + b.hits.size(), 20u);
  merged.merge(b);
  merged.merge(a);
  const auto p = whole.sums().planes(), q = merged.sums().planes();
  EXPECT_EQ(p.I, q.I);
  EXPECT_EQ(p.Q, q.Q);
  EXPECT_EQ(p.U, q.U);
  a.clear();
  EXPECT_TRUE(a.hits.empty());
}

// Each pixel takes the smallest centred square that holds minCount: 1 x 1 where the pixel alone
// does, wider where it does not, nothing beyond maxHalf.
TEST(StokesImage, AdaptiveBoxSumsTakeTheSmallestSquareWithEnoughRays) {
  iceray::render::StokesPlanes p;
  p.width = 7;
  p.height = 5;
  p.I.assign(35, 0.0f);
  p.Q.assign(35, 0.0f);
  p.U.assign(35, 0.0f);
  p.V.assign(35, 0.0f);
  p.I[2 * 7 + 3] = 10.0f;  // the centre
  p.Q[2 * 7 + 3] = 4.0f;
  p.I[0] = 3.0f;  // the top left corner
  p.U[0] = -3.0f;
  const auto s = iceray::render::AdaptiveBoxSums(p, 2, 5.0f);
  struct Case {
    int x, y;
    float I, Q, U;
  };
  for (const Case& c : {Case{3, 2, 10, 4, 0}, Case{2, 1, 10, 4, 0}, Case{1, 0, 13, 4, -3}, Case{0, 0, 0, 0, 0},
                        Case{6, 4, 0, 0, 0}, Case{5, 4, 10, 4, 0}, Case{6, 0, 0, 0, 0}}) {
    const std::size_t i = std::size_t(c.y * 7 + c.x);
    EXPECT_EQ(s.I[i], c.I) << c.x << "," << c.y;
    EXPECT_EQ(s.Q[i], c.Q) << c.x << "," << c.y;
    EXPECT_EQ(s.U[i], c.U) << c.x << "," << c.y;
  }
}

}  // namespace
