// Black-box physics of scenes with convex crystals: iceray runs a scene file, writes the linear sky
// image (equidistant, centred on the sun, a sun of diameter 0 so that edges are sharp), and the
// halos found in the image are compared with their closed forms: the pyramidal halos of {1 0 1}
// caps, the parhelia of plates against the effective index, the circumzenithal arc's limit, the
// arcs of Lowitz orientation, and the shares of two populations.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "blackbox/run_program.h"
#include "iceray/crystal/optics.h"
#include "iceray/render/projection.h"
#include "iceray/render/wavelengths.h"
#include "render/png_read.h"

namespace {

using blackbox::RunResult;
using blackbox::ScratchDir;

constexpr double kDeg = std::numbers::pi / 180.0;
constexpr double kIndex = 1.31;
// The walk refracts between air (optics.h's index) and ice: the relative index is what counts.
const double kRelative = kIndex / static_cast<double>(iceray::rnair);

double minimumDeviation(double apexDeg, double n) {
  return (2.0 * std::asin(n * std::sin(apexDeg * kDeg / 2.0)) - apexDeg * kDeg) / kDeg;
}

// A run's linear image with its geometry: per pixel the direction of the rays it shows (lab frame:
// z up, sunlight travelling towards +y), its solid angle and its rays per steradian per ray traced.
struct Sky {
  icetest::Png16 img;
  std::vector<std::array<double, 3>> dir;
  std::vector<bool> shown;
  std::vector<double> omega;
  double perRay = 0;  // rays per steradian per traced ray at 65535
  double sunEl = 0;

  // Luminance (Rec. 709 weights; the grey images' three channels are equal).
  double value(std::size_t i) const {
    const double y = 0.2126 * img.rgb[3 * i] + 0.7152 * img.rgb[3 * i + 1] + 0.0722 * img.rgb[3 * i + 2];
    return y * perRay / 65535.0;
  }
  std::size_t size() const { return dir.size(); }
  // Elevation of the sky point the light comes from, and its azimuth from the sun's (0 to 180).
  double elevation(std::size_t i) const { return std::asin(std::clamp(-dir[i][2], -1.0, 1.0)) / kDeg; }
  double azimuth(std::size_t i) const { return std::atan2(std::fabs(dir[i][0]), dir[i][1]) / kDeg; }
  double deviation(std::size_t i) const {
    const double s[3] = {0.0, std::cos(sunEl * kDeg), -std::sin(sunEl * kDeg)};
    return std::acos(std::clamp(dir[i][0] * s[0] + dir[i][1] * s[1] + dir[i][2] * s[2], -1.0, 1.0)) / kDeg;
  }
  // Share of the traced rays that the image shows in the pixels where keep(i) holds.
  template <class F>
  double rays(F keep) const {
    double sum = 0;
    for (std::size_t i = 0; i < size(); ++i)
      if (shown[i] && keep(i)) sum += value(i) * omega[i];
    return sum;
  }
};

std::string sceneText(double sunEl, const std::string& populations, int rays, double field) {
  char head[256];
  std::snprintf(head, sizeof head, "rays = %d\n[sun]\nelevation = %.1f\ndiameter = 0.0\n[light]\nindex = %.2f\n", rays,
                sunEl, kIndex);
  char view[64];
  std::snprintf(view, sizeof view, "[view]\nfield = %.1f\n", field);
  return head + populations + view;
}

// The geometry of a run's image: centred on the sun at sunEl, `field` degrees across the height,
// the image's size.
auto viewGeometry(double sunEl, double field, const icetest::Png16& img) {
  iceray::render::ImageSettings set;
  set.velev = static_cast<float>(sunEl);
  set.vmax = static_cast<float>(field / 180.0);
  set.vmin = -set.vmax;
  set.umax = set.vmax * static_cast<float>(img.width) / static_cast<float>(img.height);
  set.umin = -set.umax;
  set.width = img.width;
  set.height = img.height;
  return iceray::render::ImageGeometry::make(set);
}

// Runs the scene (sun at sunEl, view centred on it, `field` degrees across the height) and reads
// the image back.
Sky render(double sunEl, const std::string& populations, int rays, double field = 90.0, int height = 900,
           const std::string& light = "") {
  ScratchDir dir;
  std::string text = sceneText(sunEl, populations, rays, field);
  if (!light.empty()) {  // in place of the one index
    const std::size_t at = text.find("index = ");
    text.replace(at, text.find('\n', at) - at, light);
  }
  dir.write("scene.toml", text);
  const RunResult r = blackbox::run(ICEHALO_ICERAY_BIN, dir, "",
                                    {"--scene", "scene.toml", "--threads", "8", "--image-linear", "sky16.png",
                                     "--image-size", std::to_string(height)});
  EXPECT_EQ(r.status, 0) << r.err;
  Sky sky;
  sky.sunEl = sunEl;
  EXPECT_TRUE(icetest::readPng16(dir / "sky16.png", sky.img));
  sky.perRay = icetest::readPngFullScale(dir / "sky16.png") / rays;
  const auto geo = viewGeometry(sunEl, field, sky.img);
  EXPECT_TRUE(geo.has_value());
  sky.omega = geo->pixelSolidAngles(4);
  const std::size_t n = static_cast<std::size_t>(sky.img.width) * static_cast<std::size_t>(sky.img.height);
  sky.dir.resize(n);
  sky.shown.assign(n, false);
  for (int y = 0; y < sky.img.height; ++y) {
    for (int x = 0; x < sky.img.width; ++x) {
      double u, v, d[3];
      geo->chartPointAt(x + 0.5, y + 0.5, u, v);
      const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(sky.img.width) + static_cast<std::size_t>(x);
      if (!geo->directionAt(u, v, d)) continue;
      sky.dir[i] = {d[0], d[1], d[2]};
      sky.shown[i] = true;
    }
  }
  return sky;
}

// Mean radiance in bins of `bin` degrees of key(i) from `from`, over the pixels where keep(i) holds.
template <class Key, class Keep>
std::vector<double> profile(const Sky& sky, double from, double bin, int bins, Key key, Keep keep) {
  std::vector<double> sum(static_cast<std::size_t>(bins), 0.0), n(static_cast<std::size_t>(bins), 0.0);
  for (std::size_t i = 0; i < sky.size(); ++i) {
    if (!sky.shown[i] || !keep(i)) continue;
    const int k = static_cast<int>(std::floor((key(i) - from) / bin));
    if (k < 0 || k >= bins) continue;
    sum[static_cast<std::size_t>(k)] += sky.value(i);
    n[static_cast<std::size_t>(k)] += 1.0;
  }
  for (std::size_t k = 0; k < sum.size(); ++k) sum[k] = n[k] > 0 ? sum[k] / n[k] : 0.0;
  return sum;
}

// --- pyramidal halos --------------------------------------------------------------------------

// Randomly oriented prisms with {1 0 1} caps. The caps' faces lie at alpha = atan((sqrt 3 / 2) /
// (c/a)) = 28.0 degrees to the c-axis (c/a = 1.629; Tape, "Atmospheric Halos", 1994, ch. 4), so
// their outward normals are n = (cos alpha u_i, +-sin alpha) for the prism normals u_i (60 degrees
// apart). A ray refracted in at one face and out at another meets the wedge of apex A = 180 degrees
// minus the angle between their normals, and in random orientation the light piles up at the
// wedge's minimum deviation D = 2 asin(n sin(A/2)) - A (Born and Wolf, "Principles of Optics",
// 4.7.2), where the ring's inner edge rises. The wedges that pass light at n = 1.31:
//   prism u_i and the cap face above u_{i+3}    cos = -cos(alpha)                 A = 28.0  ->  9.0
//   top cap u_i and bottom cap u_{i+2}          cos = -cos^2(a)/2 - sin^2(a)      A = 52.4  -> 18.3
//   cap faces u_i, u_{i+3} of one cap           cos = -cos^2(a) + sin^2(a)        A = 56.0  -> 19.9
//   prism faces u_i, u_{i+2}                    cos = -1/2                        A = 60    -> 21.8
//   top basal face and a bottom cap face        cos = -sin(alpha)                 A = 62.0  -> 22.9
//   prism u_i and the cap face above u_{i+2}    cos = -cos(alpha)/2               A = 63.8  -> 23.8
//   cap faces u_i, u_{i+2} of one cap           cos = -cos^2(a)/2 + sin^2(a)      A = 80.2  -> 34.9
// Two crystals: caps on both ends (every ring but the basal face's, whose face is small there), and
// a cap on the top end only (no pyramid-to-pyramid ring across the prism, a large bottom face).
TEST(ScenePhysics, PyramidalHalosRiseAtTheMinimumDeviationsOfTheirWedges) {
  const double a = std::atan(std::sqrt(3.0) / 2.0 / 1.629);
  const double ca = std::cos(a), sa = std::sin(a);
  const double cosines[] = {-ca, -ca * ca / 2 - sa * sa, -ca * ca + sa * sa, -0.5, -sa, -ca / 2, -ca * ca / 2 + sa * sa};
  std::vector<double> edges;
  for (double c : cosines) edges.push_back(minimumDeviation(180.0 - std::acos(c) / kDeg, kRelative));
  struct Case {
    const char* caps;
    std::vector<int> rings;  // indices into cosines
  };
  const Case cases[] = {{"[0.7, 0.7]", {0, 1, 2, 3, 5, 6}}, {"[0.7, 0.0]", {0, 2, 3, 4, 5, 6}}};
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.caps);
    const std::string pop = std::string("[[population]]\n[population.crystal]\nshape = \"pyramid\"\nratio = 2.0\n") +
                            "miller = [1, 0, 1]\ncaps = " + cs.caps + "\n[population.orientation]\npreset = \"random\"\n";
    const Sky sky = render(30.0, pop, 3000000);
    constexpr double kFrom = 5.0, kBin = 0.1;
    const std::vector<double> ring =
        profile(sky, kFrom, kBin, 350, [&](std::size_t i) { return sky.deviation(i); }, [](std::size_t) { return true; });
    for (int r : cs.rings) {
      const double apex = 180.0 - std::acos(cosines[r]) / kDeg;
      const double d = edges[static_cast<std::size_t>(r)];
      SCOPED_TRACE(::testing::Message() << "apex " << apex << ", minimum deviation " << d);
      // The ring's inner edge: the steepest rise within 0.4 degrees of D, standing out of the
      // slopes around it (the rise over two bins above 4 times the median of those within 1.5
      // degrees, away from every ring's edge).
      const int k0 = static_cast<int>((d - kFrom) / kBin);
      auto rise = [&](int k) { return ring[k + 1] - ring[k - 1]; };
      int best = k0;
      for (int k = k0 - 4; k <= k0 + 4; ++k)
        if (rise(k) > rise(best)) best = k;
      const double edge = kFrom + kBin * (best + 0.5);
      EXPECT_NEAR(edge, d, 0.2);
      std::vector<double> slopes;
      for (int k = best - 15; k <= best + 15; ++k) {
        bool atEdge = false;  // of this ring or another
        for (double e : edges) atEdge = atEdge || std::fabs(kFrom + kBin * (k + 0.5) - e) < 0.25;
        if (!atEdge) slopes.push_back(std::fabs(rise(k)));
      }
      std::nth_element(slopes.begin(), slopes.begin() + static_cast<long>(slopes.size() / 2), slopes.end());
      EXPECT_GT(rise(best), 4.0 * slopes[slopes.size() / 2]);
      std::printf("caps %s, ring %.2f: edge %.2f, rise %.3g, median slope %.3g\n", cs.caps, d, edge, rise(best),
                  slopes[slopes.size() / 2]);
    }
  }
}

// --- plates ------------------------------------------------------------------------------------

const std::string kPlates =
    "[[population]]\n[population.crystal]\nratio = 5.0\n[population.orientation]\npreset = \"plate\"\ntilt = 0.2\n";

// Plates under a sun at elevation h: the rays through the 60 degree wedge of two prism faces
// (edges vertical) are deviated in azimuth as by a prism of the effective index
// n' = sqrt(n^2 - sin^2 h) / cos h (Bravais' law; Tape 1994, ch. 3), so the parhelion's inner edge
// lies on the parhelic circle at the azimuth D(60, n') from the sun. Measured along the circle
// (light within 0.15 degrees of the sun's elevation), as the first bin from 10 degrees that exceeds
// half the brightest.
TEST(ScenePhysics, ParhelionsSitAtTheMinimumDeviationOfTheEffectiveIndex) {
  for (double h : {0.0, 20.0, 40.0, 55.0}) {
    SCOPED_TRACE(::testing::Message() << "sun " << h);
    const Sky sky = render(h, kPlates, 2000000, 100.0, 1000);
    const double sh = std::sin(h * kDeg), ch = std::cos(h * kDeg);
    const double effective = std::sqrt(kRelative * kRelative - sh * sh) / ch;
    const double expected = minimumDeviation(60.0, effective);
    constexpr double kFrom = 10.0, kBin = 0.1;
    const std::vector<double> circle = profile(
        sky, kFrom, kBin, 700, [&](std::size_t i) { return sky.azimuth(i); },
        [&](std::size_t i) { return std::fabs(sky.elevation(i) - h) < 0.15; });
    const double half = *std::max_element(circle.begin(), circle.end()) / 2.0;
    const auto k = std::find_if(circle.begin(), circle.end(), [&](double m) { return m > half; }) - circle.begin();
    const double edge = kFrom + kBin * (static_cast<double>(k) + 0.5);
    EXPECT_NEAR(edge, expected, 0.25);
    std::printf("sun %.0f: n' %.4f, parhelion's inner edge %.2f (closed form %.2f)\n", h, effective, edge, expected);
  }
}

// The circumzenithal arc: in at the top face, out at a prism face. The horizontal component of
// the ray is kept at the top face and the vertical one at the prism face, so the arc lies at the
// elevation e = asin(sqrt(n^2 - cos^2 h)), which exists only while n^2 - cos^2 h <= 1: below
// h = acos(sqrt(n^2 - 1)) = 32.2 degrees for n = 1.31 (Tape 1994, ch. 3). Above the sun by more
// than 10 degrees the plates send light nowhere else.
TEST(ScenePhysics, CircumzenithalArcBelowItsLimitAndNoneAbove) {
  const double limit = std::acos(std::sqrt(kRelative * kRelative - 1.0)) / kDeg;
  EXPECT_NEAR(limit, 32.2, 0.1);
  for (double h : {20.0, 30.0, 34.0, 40.0}) {
    SCOPED_TRACE(::testing::Message() << "sun " << h);
    const Sky sky = render(h, kPlates, 1000000, 180.0, 720);
    auto above = [&](std::size_t i) { return sky.elevation(i) > h + 10.0 && sky.elevation(i) < 89.0; };
    const double share = sky.rays(above);
    if (h < limit) {
      const double ch = std::cos(h * kDeg);
      const double e = std::asin(std::sqrt(kRelative * kRelative - ch * ch)) / kDeg;
      double sum = 0, weighted = 0;
      for (std::size_t i = 0; i < sky.size(); ++i) {
        if (!sky.shown[i] || !above(i)) continue;
        sum += sky.value(i) * sky.omega[i];
        weighted += sky.value(i) * sky.omega[i] * sky.elevation(i);
      }
      EXPECT_GT(share, 0.01);
      EXPECT_NEAR(weighted / sum, e, 0.3);
      std::printf("sun %.0f: arc at %.2f (closed form %.2f), share %.4f\n", h, weighted / sum, e, share);
    } else {
      EXPECT_LT(share, 1e-4);
      std::printf("sun %.0f: share above the sun %.2g\n", h, share);
    }
  }
}

// --- Lowitz orientation ------------------------------------------------------------------------

double dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Snell's law in vector form (Born and Wolf 1.5.1): k refracted at a face of unit normal nv from
// index n1 into n2; false on total reflection.
bool refract(const double k[3], const double nv[3], double n1, double n2, double out[3]) {
  const double c = dot3(k, nv);
  const double t[3] = {k[0] - c * nv[0], k[1] - c * nv[1], k[2] - c * nv[2]};
  const double q = (n1 / n2) * (n1 / n2) * dot3(t, t);
  if (q > 1.0) return false;
  const double cn = std::sqrt(1.0 - q) * (c >= 0 ? 1.0 : -1.0);
  for (int j = 0; j < 3; ++j) out[j] = (n1 / n2) * t[j] + cn * nv[j];
  return true;
}

// Plates turned about a horizontal a-axis (the diagonal through two opposite corners), the axis
// held perpendicular to the sun's azimuth (azimuth fixed 0: the axis along x) and the turn psi
// drawn gauss(0, 20). Derivation of the arcs: the crystal is R(psi) = Rx(psi) Rz(30) (the corner at
// -30 degrees rolled onto x), so its prism normals are u_i(psi) = R(psi) (cos t_i, sin t_i, 0),
// t_i = -60 + 60 i. A ray of direction s (the sun's) that enters face i and leaves face i + 2 (a 60
// degree wedge whose edge is the c-axis) is refracted twice by Snell's law in vector form,
// k1 = refract(s, u_i, 1, n), k2 = refract(k1, u_{i+2}, n, 1); k2 does not depend on where the ray
// enters, so every such ray of the turn psi lands on the one sky point k2(psi), and the turns
// psi trace the Lowitz arcs k2(psi) through the parhelia (psi = 0). The check: the image is lit
// at the points of the arcs for psi within two standard deviations (where the ray inside runs
// within 17 degrees of the basal plane, so a crystal of ratio 1 lets it cross), and is not lit on
// the arcs of the axis through two opposite faces (roll 0) instead, which the preset must not give.
TEST(ScenePhysics, LowitzArcsLieOnTheTwiceRefractedSunOfTheTurnedPlates) {
  const double h = 20.0;
  const std::string pop =
      "[[population]]\n[population.crystal]\nratio = 1.0\n[population.orientation]\npreset = \"lowitz\"\ntilt = 20.0\n"
      "azimuth = { law = \"fixed\", value = 0.0 }\n";
  const int height = 800;
  const double field = 120.0;
  const Sky sky = render(h, pop, 2000000, field, height);
  const auto geo = viewGeometry(h, field, sky.img);
  ASSERT_TRUE(geo.has_value());
  // Lit: a pixel of the 3 x 3 around the point above a fiftieth of the arc pixels' typical value.
  std::vector<double> lit;
  for (std::size_t i = 0; i < sky.size(); ++i)
    if (sky.shown[i] && sky.value(i) > 0 && sky.deviation(i) > 2.0) lit.push_back(sky.value(i));
  ASSERT_FALSE(lit.empty());
  std::nth_element(lit.begin(), lit.begin() + static_cast<long>(lit.size() * 9 / 10), lit.end());
  const double threshold = lit[lit.size() * 9 / 10] / 50.0;
  const double s[3] = {0.0, std::cos(h * kDeg), -std::sin(h * kDeg)};

  auto arcPoints = [&](double rollDeg, int& points, int& litPoints) {
    points = litPoints = 0;
    for (double psi = -40.0; psi <= 40.0; psi += 0.2) {
      const double cp = std::cos(psi * kDeg), sp = std::sin(psi * kDeg);
      const double c[3] = {0.0, -sp, cp};  // the c-axis: Rx(psi) z
      for (int i = 0; i < 6; ++i) {
        double u[2][3];
        for (int f = 0; f < 2; ++f) {
          const double t = (-60.0 + 60.0 * ((i + 2 * f) % 6) + rollDeg) * kDeg;
          const double x = std::cos(t), y = std::sin(t);
          u[f][0] = x, u[f][1] = y * cp, u[f][2] = y * sp;  // Rx(psi) (x, y, 0)
        }
        double k1[3], k2[3];
        if (dot3(s, u[0]) >= 0.0 || !refract(s, u[0], 1.0, kRelative, k1)) continue;
        if (dot3(k1, u[1]) <= 0.0 || std::fabs(dot3(k1, c)) > 0.3 || !refract(k1, u[1], kRelative, 1.0, k2)) continue;
        float d[3] = {static_cast<float>(k2[0]), static_cast<float>(k2[1]), static_cast<float>(k2[2])};
        const std::int32_t p = geo->pixelOf(d);
        if (p < 0) continue;
        const int px = p % sky.img.width, py = p / sky.img.width;
        double best = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int x = std::clamp(px + dx, 0, sky.img.width - 1), y = std::clamp(py + dy, 0, sky.img.height - 1);
            best = std::max(best, sky.value(static_cast<std::size_t>(y) * static_cast<std::size_t>(sky.img.width) +
                                            static_cast<std::size_t>(x)));
          }
        ++points;
        litPoints += best > threshold ? 1 : 0;
      }
    }
  };
  int points, litPoints;
  arcPoints(30.0, points, litPoints);
  EXPECT_GT(points, 150);
  EXPECT_GE(litPoints, points * 97 / 100) << litPoints << " of " << points;
  std::printf("Lowitz arcs: %d of %d points lit\n", litPoints, points);
  int wrong, wrongLit;
  arcPoints(0.0, wrong, wrongLit);
  EXPECT_GT(wrong, 150);
  EXPECT_LT(wrongLit, wrong / 2) << wrongLit << " of " << wrong;
  std::printf("arcs of the axis through two faces: %d of %d points lit\n", wrongLit, wrong);
}

// --- shares ------------------------------------------------------------------------------------

// Two populations, randomly oriented columns (weight 1) and plates (weight 3), rendered alone and
// together. Each population's rays are its share of all rays, whatever its crystals' size and the
// area they present, so the image of both is 1/4 of the columns' plus 3/4 of the plates' (in rays
// per steradian per traced ray). Solved for the two shares from two regions: the 22 degree ring
// away from the plates' arcs (columns only) and the parhelia (mostly plates).
TEST(ScenePhysics, TwoPopulationsShareTheLightByTheirWeights) {
  const double h = 20.0;
  const std::string convexColumns =
      "[[population]]\nweight = 1.0\n[population.crystal]\nratio = 0.5\n[population.orientation]\npreset = \"random\"\n";
  // The same columns as the parameter file's class 1 (traced by the class walk).
  const std::string classColumns = "[[population]]\nweight = 1.0\npreset = \"class\"\nclass = 1\nratio = 0.5\n";
  const std::string plates =
      "[[population]]\nweight = 3.0\n[population.crystal]\nratio = 5.0\n[population.orientation]\npreset = \"plate\"\n"
      "tilt = 1.0\n";
  constexpr int kRays = 1000000;
  for (const std::string& columns : {convexColumns, classColumns}) {
    SCOPED_TRACE(columns);
    // A coarse image: the linear image holds whole steps of its brightest pixel's 1/65535, and
    // the columns' pixels beside the plates' bright subsun must not be a few steps only.
    const Sky a = render(h, columns, kRays, 90.0, 240), b = render(h, plates, kRays, 90.0, 240),
              both = render(h, columns + plates, kRays, 90.0, 240);
    auto ring = [&](const Sky& s) {
      return s.rays([&](std::size_t i) {
        const double d = s.deviation(i), e = s.elevation(i);
        return d > 21.5 && d < 24.0 && std::fabs(e - h) > 3.0 && std::fabs(e + h) > 3.0 && e < 60.0;
      });
    };
    auto parhelia = [&](const Sky& s) {
      return s.rays([&](std::size_t i) {
        const double az = s.azimuth(i);
        return std::fabs(s.elevation(i) - h) < 1.0 && az > 24.0 && az < 28.0;
      });
    };
    const double a1 = ring(a), a2 = parhelia(a), b1 = ring(b), b2 = parhelia(b), c1 = ring(both), c2 = parhelia(both);
    ASSERT_GT(a1, 0.05);
    ASSERT_GT(b2, 0.005);
    const double det = a1 * b2 - b1 * a2;
    const double wa = (c1 * b2 - b1 * c2) / det, wb = (a1 * c2 - c1 * a2) / det;
    EXPECT_NEAR(wa, 0.25, 0.02);
    EXPECT_NEAR(wb, 0.75, 0.03);
    EXPECT_NEAR(wb / wa, 3.0, 0.3);
    std::printf("shares %.4f : %.4f, ratio %.3f\n", wa, wb, wb / wa);
  }
}

// --- the light and the scattering ----------------------------------------------------------------

// light.wavelengths: each ray takes one of the wavelengths with ice's index there (the table of
// render/wavelengths.h), so randomly oriented columns show one 22 degree halo per wavelength, each
// rising at D(60, n(nm)); 450 and 650 nm lie 0.4 degrees apart.
TEST(ScenePhysics, AListOfWavelengthsGivesAHaloAtEachOfTheirIndices) {
  const std::string columns = "[[population]]\n[population.crystal]\nratio = 0.5\n[population.orientation]\npreset = \"random\"\n";
  const Sky sky = render(30.0, columns, 2000000, 90.0, 900, "wavelengths = [450.0, 650.0]");
  constexpr double kFrom = 20.0, kBin = 0.05;
  const std::vector<double> ring =
      profile(sky, kFrom, kBin, 80, [&](std::size_t i) { return sky.deviation(i); }, [](std::size_t) { return true; });
  for (double nm : {450.0, 650.0}) {
    const double d = minimumDeviation(60.0, iceray::render::iceIndex(nm) / iceray::rnair);
    int best = static_cast<int>((d - kFrom) / kBin);
    const int k0 = best;
    for (int k = k0 - 3; k <= k0 + 3; ++k)
      if (ring[k + 1] - ring[k - 1] > ring[best + 1] - ring[best - 1]) best = k;
    const double edge = kFrom + kBin * (best + 0.5);
    EXPECT_NEAR(edge, d, 0.1) << nm << " nm";
    std::printf("%.0f nm: n %.4f, inner edge %.2f (closed form %.2f)\n", nm, iceray::render::iceIndex(nm), edge, d);
  }
}

// The whole outputs of a scene with convex crystals and a class preset, two crystals a ray or a
// layer, physical polarisation with the Stokes cube: the same bytes for every thread count.
TEST(ScenePhysics, ScenesRunTheSameForEveryThreadCount) {
  const std::string pops =
      "[[population]]\nweight = 2.0\n[population.crystal]\nshape = \"pyramid\"\nratio = { law = \"uniform\", min = 0.5, max = 2.0 }\n"
      "caps = [0.5, { law = \"gauss\", mean = 0.3, sd = 0.1 }]\n[population.orientation]\npreset = \"column\"\ntilt = 3.0\n"
      "[[population]]\nweight = 1.0\npreset = \"class\"\nclass = 2\nratio = 4.0\nang1 = 1.0\n";
  for (const char* scattering : {"[scattering]\ncrystals = 2\n", "[scattering]\ntau = 1.5\n"}) {
    SCOPED_TRACE(scattering);
    std::string first;
    for (const char* threads : {"1", "3", "8"}) {
      ScratchDir dir;
      dir.write("scene.toml", sceneText(25.0, std::string(scattering) + pops, 60000, 120.0));
      const RunResult r =
          blackbox::run(ICEHALO_ICERAY_BIN, dir, "",
                        {"--scene", "scene.toml", "--threads", threads, "--image-linear", "sky16.png", "--image-size",
                         "200", "--polarisation", "physical", "--stokes", "sky.fits"});
      ASSERT_EQ(r.status, 0) << r.err;
      for (const char* f : {"iceray.ps", "iceray.out", "sky16.png", "sky.fits"}) ASSERT_TRUE(dir.exists(f)) << f;
      const std::string all = dir.read("iceray.ps") + dir.read("iceray.out") + dir.read("sky16.png") + dir.read("sky.fits");
      if (first.empty()) {
        first = all;
      } else {
        EXPECT_TRUE(all == first) << "--threads " << threads << " differs from --threads 1";
      }
    }
  }
}

}  // namespace
