// Black-box runs of iceray's polarisation options: the Stokes cube (--stokes) read back as FITS
// (header, world coordinates, planes), checked against the physics of halos of randomly oriented
// columns (the inner edges of the 22 and 46 degree halos polarised as the closed-form Fresnel
// transmissions of the 60 and 90 degree prisms at minimum deviation, vibrating radially; with
// birefringent ice the inner edge in radially vibrating light closer to the sun than in tangentially
// vibrating light), the same cube for every thread count, the default chart unchanged by the options,
// the picture, and the faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "blackbox/run_program.h"
#include "iceray/par_file.h"

namespace {

using blackbox::RunResult;
using blackbox::ScratchDir;
using icetest::ParFile;

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = 180.0 / kPi;

// A FITS primary image of float32 read back: its header cards by keyword (values as written, strings
// without quotes and padding) and its data (axis 1 fastest).
struct Fits {
  std::map<std::string, std::string> cards;
  std::vector<long> axes;
  std::vector<float> data;

  double number(const std::string& key) const { return std::stod(cards.at(key)); }
  std::string text(const std::string& key) const { return cards.count(key) ? cards.at(key) : "(missing)"; }
};

std::optional<Fits> readFits(const std::string& bytes) {
  Fits f;
  std::size_t pos = 0;
  bool end = false;
  for (; pos + 80 <= bytes.size() && !end; pos += 80) {
    const std::string card = bytes.substr(pos, 80);
    std::string key = card.substr(0, 8);
    key.erase(key.find_last_not_of(' ') + 1);
    if (key == "END") end = true;
    if (card.compare(8, 2, "= ") != 0) continue;
    std::string value = card.substr(10);
    if (value.find_first_not_of(' ') != std::string::npos && value[value.find_first_not_of(' ')] == '\'') {
      const std::size_t a = value.find('\''), b = value.find('\'', a + 1);
      value = value.substr(a + 1, b - a - 1);
      value.erase(value.find_last_not_of(' ') + 1);
    } else {
      value = value.substr(0, value.find('/'));
      value.erase(0, value.find_first_not_of(' '));
      value.erase(value.find_last_not_of(' ') + 1);
    }
    f.cards[key] = value;
  }
  if (!end || f.text("BITPIX") != "-32") return std::nullopt;
  pos = (pos + 2879) / 2880 * 2880;
  std::size_t n = 1;
  for (int k = 1; k <= std::stoi(f.cards.at("NAXIS")); ++k) {
    f.axes.push_back(std::stol(f.cards.at("NAXIS" + std::to_string(k))));
    n *= std::size_t(f.axes.back());
  }
  if (bytes.size() < pos + 4 * n) return std::nullopt;
  f.data.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + pos + 4 * i);
    const std::uint32_t u = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
    std::memcpy(&f.data[i], &u, 4);
  }
  return f;
}

// Randomly oriented columns, the chart in PostScript, centred on the sun (view tilt = solar
// elevation), equidistant: a pixel's distance from the image's centre is its angle from the sun.
ParFile randomColumns(const std::string& rays, const std::string& bounds = "1 -1 0.6 -0.6") {
  ParFile par;
  par.nray = rays;
  par.bounds = bounds;
  return par;
}

struct StokesRun {
  RunResult result;
  std::optional<Fits> cube;
};

StokesRun runStokes(const ParFile& par, std::vector<std::string> args) {
  ScratchDir dir;
  dir.write("iceray.par", par.text());
  args.insert(args.end(), {"--stokes", "cube.fits", "--quiet"});
  StokesRun r{blackbox::run(ICEHALO_ICERAY_BIN, dir, "", args), std::nullopt};
  if (dir.exists("cube.fits")) r.cube = readFits(dir.read("cube.fits"));
  return r;
}

// Sums over the pixels whose angle from the sun lies in [lo, hi) degrees: I, and Q rotated into the
// radial frame around the sun (Q_r > 0: vibrating radially, in the plane through the sun), and the
// other linear component U_r, both as radiances summed, with the pixel count.
struct Annulus {
  double I = 0, Qr = 0, Ur = 0;
  long pixels = 0;
  double meanI() const { return I / double(pixels); }
  double meanQr() const { return Qr / double(pixels); }
};

Annulus annulus(const Fits& f, double lo, double hi) {
  const long W = f.axes[0], H = f.axes[1];
  const double scale = 0.5 * double(H) / f.number("VMAX");  // pixels per chart unit; 1 unit = 90 deg
  const std::size_t plane = std::size_t(W) * std::size_t(H);
  Annulus a;
  for (long j = 0; j < H; ++j) {
    for (long i = 0; i < W; ++i) {
      const double x = double(i) + 0.5 - 0.5 * double(W), y = double(j) + 0.5 - 0.5 * double(H);  // y up
      const double r = std::hypot(x, y) / scale * 90.0;
      if (r < lo || r >= hi) continue;
      const std::size_t k = std::size_t(j) * std::size_t(W) + std::size_t(i);
      // Position angle of the pixel around the sun, counter-clockwise from the image's vertical.
      const double psi = std::atan2(-x, y);
      const double q = f.data[plane + k], u = f.data[2 * plane + k];
      a.I += f.data[k];
      a.Qr += q * std::cos(2 * psi) + u * std::sin(2 * psi);
      a.Ur += -q * std::sin(2 * psi) + u * std::cos(2 * psi);
      a.pixels += 1;
    }
  }
  return a;
}

// The halo's own degree of radial polarisation just outside its inner edge at D: the light of the
// annulus [D, D + 0.5) less the light inside the edge ([D - 1.2, D - 0.4), no halo light there but
// the other paths', which go on across the edge).
double haloDegreeAtInnerEdge(const Fits& f, double D) {
  const Annulus edge = annulus(f, D, D + 0.5), inside = annulus(f, D - 1.2, D - 0.4);
  return (edge.meanQr() - inside.meanQr()) / (edge.meanI() - inside.meanI());
}

// (Tp^2 - Ts^2) / (Tp^2 + Ts^2) of a prism of apex A at minimum deviation: both faces at the same
// angle of incidence i, sin i = n sin(A / 2), refraction angle A / 2.
double prismDegree(double apex, double n) {
  const double rt = apex / 2, it = std::asin(n * std::sin(rt));
  const double ci = std::cos(it), ct = std::cos(rt);
  const double rs = (ci - n * ct) / (ci + n * ct), rp = (n * ci - ct) / (n * ci + ct);
  const double Ts = 1 - rs * rs, Tp = 1 - rp * rp;
  return (Tp * Tp - Ts * Ts) / (Tp * Tp + Ts * Ts);
}

double minimumDeviation(double apex, double n) { return (2 * std::asin(n * std::sin(apex / 2)) - apex) * kDeg; }

constexpr double kIndex = 1.331;  // the program's index of ice in a one-colour run

TEST(IcerayPolarisation, TheCubeIsAFitsStokesCubeWithTheChartsGeometry) {
  const StokesRun r = runStokes(randomColumns("20000"), {"--polarisation", "physical", "--threads", "2"});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  ASSERT_TRUE(r.cube);
  const Fits& f = *r.cube;
  // 1024 tall, as wide as the PostScript page's viewing area (umax = vmax 270 / 190).
  ASSERT_EQ(f.axes.size(), 3u);
  EXPECT_EQ(f.axes[1], 1024);
  EXPECT_EQ(f.axes[0], std::lround(1024.0 * 270.0 / 190.0));
  EXPECT_EQ(f.axes[2], 4);
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"CTYPE3", "STOKES"}, {"CRVAL3", "1."}, {"CDELT3", "1."}, {"CRPIX3", "1."},
           {"CTYPE1", "ALON-ARC"}, {"CTYPE2", "ALAT-ARC"}, {"CUNIT1", "deg"}, {"BUNIT", "ct/sr"},
           {"POLMODEL", "physical"}, {"BIREFR", "F"}, {"NRAYS", "20000"}, {"PROJECT", "equidistant"}})
    EXPECT_EQ(f.text(key), value) << key;
  // The view axis at the sun (azimuth 0, elevation 20), at the image's centre.
  EXPECT_NEAR(f.number("CRVAL1"), 0.0, 1e-9);
  EXPECT_NEAR(f.number("CRVAL2"), 20.0, 1e-5);
  EXPECT_DOUBLE_EQ(f.number("CRPIX2"), 512.5);
  EXPECT_NEAR(f.number("CDELT2"), 90.0 * 0.6 / 512.0, 1e-6);
  EXPECT_LT(f.number("CDELT1"), 0.0);  // the chart shows the sky mirrored: azimuth grows to the left

  // I is rays per steradian: times the pixels' solid angles (the equidistant chart's pixel at theta
  // from the axis spans sin(theta) / theta of the centre's) it sums to the rays in the image.
  const long W = f.axes[0], H = f.axes[1];
  const double centreSr = std::pow(f.number("CDELT2") / kDeg, 2);
  const std::size_t plane = std::size_t(W * H);
  double rays = 0;
  for (long j = 0; j < H; ++j) {
    for (long i = 0; i < W; ++i) {
      const std::size_t k = std::size_t(j * W + i);
      // Every ray is fully polarised: |Q|, |U| <= I pixel by pixel.
      ASSERT_LE(std::hypot(f.data[plane + k], f.data[2 * plane + k]), f.data[k] * 1.0001f + 1e-3f) << k;
      const double theta = std::hypot(i + 0.5 - 0.5 * W, j + 0.5 - 0.5 * H) * f.number("CDELT2") / kDeg;
      rays += f.data[k] * centreSr * (theta > 0 ? std::sin(theta) / theta : 1.0);
    }
  }
  EXPECT_NEAR(rays, f.number("NIMAGE"), 0.002 * f.number("NIMAGE"));
  EXPECT_GT(f.number("NIMAGE"), 10000);
}

// The inner edges of the 22 and 46 degree halos (at the minimum deviations of the 60 and 90 degree
// prisms, 23.4 and 50.5 degrees for n = 1.331), polarised radially by the closed-form degree: 4.2 %
// and 19.8 %. Tolerances: about three standard deviations of the estimate from 4 million rays (the
// degree of n rays scatters by about 0.7 / sqrt(n), and the light of other paths, subtracted, adds
// its own scatter: about 0.25 % at 22 degrees and 1.7 % at the faint 46 degree halo; 20 million
// rays give 4.39 % and 20.1 %). With the carried polarisation vector the same edges show about
// half those degrees.
struct EdgeCase {
  const char* name;
  std::vector<std::string> args;
  double factor;  // of the closed-form degree
  double tol22, tol46;
};

class IcerayPolarisationEdges : public testing::TestWithParam<EdgeCase> {};

TEST_P(IcerayPolarisationEdges, InnerEdgesOfThe22And46DegreeHalos) {
  const EdgeCase& c = GetParam();
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"--threads", "auto"});
  const StokesRun r = runStokes(randomColumns("4000000"), args);
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  ASSERT_TRUE(r.cube);
  const double d22 = minimumDeviation(kPi / 3, kIndex), d46 = minimumDeviation(kPi / 2, kIndex);
  const double p22 = prismDegree(kPi / 3, kIndex), p46 = prismDegree(kPi / 2, kIndex);
  EXPECT_NEAR(p22, 0.042, 0.001);
  EXPECT_NEAR(p46, 0.198, 0.002);
  EXPECT_NEAR(haloDegreeAtInnerEdge(*r.cube, d22), c.factor * p22, c.tol22);
  EXPECT_NEAR(haloDegreeAtInnerEdge(*r.cube, d46), c.factor * p46, c.tol46);
  // Radial or tangential, nothing oblique: U in the radial frame vanishes around the ring.
  const Annulus edge = annulus(*r.cube, d22, d22 + 0.5);
  EXPECT_NEAR(edge.Ur / edge.I, 0.0, 0.003);
}

INSTANTIATE_TEST_SUITE_P(Models, IcerayPolarisationEdges,
                         testing::Values(EdgeCase{"physical", {"--polarisation", "physical"}, 1.0, 0.008, 0.05},
                                         EdgeCase{"carried", {}, 0.5, 0.006, 0.05}),
                         [](const auto& info) { return std::string(info.param.name); });

// Birefringent ice: the 22 degree halo's inner edge in radially vibrating light (the ordinary wave
// of the rays perpendicular to the prism axis, index n_o) lies closer to the sun than in
// tangentially vibrating light (the extraordinary wave, n_e = n_o + 0.0014): by dD/dn dn = dn /
// cos(i) = 0.11 degrees for the 60 degree prism. The edge of each is where its radiance first
// reaches half its peak above the light inside the halo (0.025 degree rings). Across the edge the
// degree of polarisation peaks far above the halo's 4 %.
TEST(IcerayPolarisation, BirefringenceMovesTheRadiallyVibratingInnerEdgeTowardsTheSun) {
  const StokesRun r = runStokes(randomColumns("6000000", "0.3 -0.3 0.3 -0.3"), {"--birefringence", "--threads", "auto"});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  ASSERT_TRUE(r.cube);
  EXPECT_EQ(r.cube->text("POLMODEL"), "physical");
  EXPECT_EQ(r.cube->text("BIREFR"), "T");
  const double D = minimumDeviation(kPi / 3, kIndex);
  const double di = std::cos(std::asin(kIndex * 0.5));
  const double expected = 0.0014 / di * kDeg;
  EXPECT_NEAR(expected, 0.107, 0.002);

  constexpr double kStep = 0.025;
  std::vector<double> radial, tangential;
  double peakDegree = 0;
  for (double lo = D - 0.6; lo < D + 0.6; lo += kStep) {
    const Annulus a = annulus(*r.cube, lo, lo + kStep);
    radial.push_back((a.meanI() + a.meanQr()) / 2);
    tangential.push_back((a.meanI() - a.meanQr()) / 2);
    if (lo > D - 0.4) peakDegree = std::max(peakDegree, a.Qr / a.I);
  }
  const Annulus in = annulus(*r.cube, D - 1.2, D - 0.4);
  auto edge = [&](const std::vector<double>& p, double background) {
    const double half = background + (*std::max_element(p.begin(), p.end()) - background) / 2;
    for (std::size_t k = 1; k < p.size(); ++k)
      if (p[k] >= half) return D - 0.6 + kStep * (double(k) - 0.5 + (half - p[k - 1]) / (p[k] - p[k - 1]));
    return 0.0;
  };
  const double eRadial = edge(radial, (in.meanI() + in.meanQr()) / 2);
  const double eTangential = edge(tangential, (in.meanI() - in.meanQr()) / 2);
  EXPECT_NEAR(eTangential - eRadial, expected, 0.04) << eRadial << " " << eTangential;
  EXPECT_NEAR(eRadial, D, 0.25);
  EXPECT_GT(peakDegree, 0.3);
}

// The cube is the same file for every thread count; the chart is the same with and without the
// polarisation files (in the default model they draw no random numbers).
TEST(IcerayPolarisation, SameCubeForEveryThreadCountAndTheChartUnchanged) {
  const ParFile par = randomColumns("30000");
  std::string first;
  for (const char* threads : {"1", "3", "8"}) {
    ScratchDir dir;
    dir.write("iceray.par", par.text());
    const RunResult r = blackbox::run(ICEHALO_ICERAY_BIN, dir, "",
                                      {"--polarisation", "physical", "--stokes", "c.fits", "--threads", threads});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string cube = dir.read("c.fits");
    ASSERT_FALSE(cube.empty());
    if (first.empty()) first = cube;
    EXPECT_TRUE(cube == first) << "--threads " << threads;
  }
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--threads", "2"}}) {
    std::string charts[2];
    for (int with = 0; with < 2; ++with) {
      ScratchDir dir;
      dir.write("iceray.par", par.text());
      std::vector<std::string> args = extra;
      if (with) args.insert(args.end(), {"--stokes", "c.fits", "--polarisation-image", "p.png"});
      const RunResult r = blackbox::run(ICEHALO_ICERAY_BIN, dir, "", args);
      ASSERT_EQ(r.status, 0) << r.err;
      charts[with] = dir.read("iceray.ps") + r.out;
      if (with) {
        EXPECT_TRUE(dir.exists("c.fits"));
        EXPECT_EQ(readFits(dir.read("c.fits"))->text("POLMODEL"), "carried");
      }
    }
    EXPECT_TRUE(charts[0] == charts[1]) << extra.size();
  }
}

TEST(IcerayPolarisation, ThePictureIsAPngOfTheImageWithItsScaleBar) {
  ScratchDir dir;
  dir.write("iceray.par", randomColumns("20000").text());
  const RunResult r = blackbox::run(ICEHALO_ICERAY_BIN, dir, "", {"--polarisation-image", "p.png", "--birefringence"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string png = dir.read("p.png");
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  auto be32 = [&](std::size_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(png.data() + at);
    return (long(b[0]) << 24) | (long(b[1]) << 16) | (long(b[2]) << 8) | long(b[3]);
  };
  EXPECT_EQ(be32(16), std::lround(1024.0 * 270.0 / 190.0));
  EXPECT_EQ(be32(20), 1024 + 40);
  EXPECT_FALSE(dir.exists("cube.fits"));

  // --image-size sizes the picture and the cube alike.
  const RunResult sized = blackbox::run(ICEHALO_ICERAY_BIN, dir, "",
                                        {"--polarisation-image", "q.png", "--stokes", "c.fits", "--image-size", "120x80"});
  ASSERT_EQ(sized.status, 0) << sized.err;
  const std::string q = dir.read("q.png");
  ASSERT_GT(q.size(), 33u);
  const auto* b = reinterpret_cast<const unsigned char*>(q.data());
  EXPECT_EQ((long(b[16]) << 24) | (long(b[17]) << 16) | (long(b[18]) << 8) | long(b[19]), 120);
  EXPECT_EQ((long(b[20]) << 24) | (long(b[21]) << 16) | (long(b[22]) << 8) | long(b[23]), 80 + 40);
  const std::string fits = dir.read("c.fits");
  EXPECT_NE(fits.find("NAXIS1  =                  120"), std::string::npos);
  EXPECT_NE(fits.find("NAXIS2  =                   80"), std::string::npos);
}

// A file that cannot be made is an OPEN report before the run, as for every output (status 1,
// nothing traced); a ray-path drawing run makes no chart and says that it writes no Stokes image.
TEST(IcerayPolarisation, FilesThatCannotBeMadeAreSaid) {
  for (const char* option : {"--stokes", "--polarisation-image"}) {
    ScratchDir dir;
    dir.write("iceray.par", randomColumns("2000").text());
    const RunResult r = blackbox::run(ICEHALO_ICERAY_BIN, dir, "", {option, "no/such/dir/c.fits"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\r\nrun-time error F6417: OPEN(no/such/dir/c.fits)\r\n- cannot open file\r\n"
                     "no/such/dir/c.fits: the directory no/such/dir does not exist\r\n");
    EXPECT_FALSE(dir.exists("iceray.ps"));
  }
  {
    ScratchDir dir;
    ParFile par = randomColumns("200");
    par.ips = "0";
    par.idraw = "1";
    dir.write("iceray.par", par.text());
    const RunResult r = blackbox::run(ICEHALO_ICERAY_BIN, dir, std::string(7, '\n'), {"--stokes", "c.fits"});
    EXPECT_NE(r.err.find("no Stokes image is written"), std::string::npos) << r.err;
    EXPECT_FALSE(dir.exists("c.fits"));
  }
}

}  // namespace
