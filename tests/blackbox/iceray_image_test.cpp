// Black-box runs of iceray with a sky image (--image, --image-linear, --spectral): the halo's inner
// edge in the image's radial profile at the minimum deviation of the index in use, in every
// projection; the spectral image red inside; the picture's dark sky inside the 22 degree halo, its
// unclipped ring and its saturated arc colours; the same image for every thread count; the chart,
// iceray.ps and the console untouched by --image; bad image options refused; the image written
// after a stop signal too, holding exactly the rays of the stopped run's chart.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "blackbox/run_outputs.h"
#include "blackbox/run_program.h"
#include "iceray/par_file.h"
#include "iceray/render/wavelengths.h"
#include "render/png_read.h"

namespace {

using blackbox::RunResult;
using blackbox::runOutputs;
using blackbox::ScratchDir;
using icetest::ParFile;

constexpr double kDeg = std::numbers::pi / 180.0;

using Image16 = icetest::Png16;  // the linear image

// The angle (radians) from the view axis at chart radius rho, written out here from the
// projections' definitions (rho = 1 at 90 degrees).
double thetaOf(const std::string& projection, double rho) {
  if (projection == "gnomonic") return std::atan(rho);
  if (projection == "equal-area") return 2.0 * std::asin(std::min(1.0, rho * std::sin(std::numbers::pi / 4.0)));
  if (projection == "stereographic") return 2.0 * std::atan(rho);
  return rho * std::numbers::pi / 2.0;
}

// A sun-centred run: randomly oriented columns, one crystal a ray, the sun at 20 degrees and the
// view tilted onto it; the viewing area +-0.6 (31 to 54 degrees from the sun).
ParFile sunCentred() {
  ParFile par;
  par.nray = "1500000";
  par.sunel = "20";
  par.view = "20 0 0";
  par.bounds = "0.6 -0.6 0.6 -0.6";
  return par;
}

constexpr double kBin = 0.05;       // degrees
constexpr double kFrom = 15.0;      // degrees; the profile runs to kFrom + kBins * kBin
constexpr int kBins = 300;

// Mean radiance of channel c (0-2; 3 the luminance) in rings of kBin degrees around the image's
// centre (the sun), for an image of the viewing area +-vmax.
std::vector<double> profile(const Image16& img, const std::string& projection, double vmax, int c) {
  std::vector<double> sum(kBins, 0.0);
  std::vector<int> n(kBins, 0);
  const double scale = img.height / 2.0 / vmax;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const double u = (x + 0.5 - img.width / 2.0) / scale, v = (img.height / 2.0 - y - 0.5) / scale;
      const double theta = thetaOf(projection, std::hypot(u, v)) / kDeg;
      const int k = static_cast<int>(std::floor((theta - kFrom) / kBin));
      if (k < 0 || k >= kBins) continue;
      const double value = c < 3 ? img.at(x, y, c)
                                 : 0.2126 * img.at(x, y, 0) + 0.7152 * img.at(x, y, 1) + 0.0722 * img.at(x, y, 2);
      sum[static_cast<std::size_t>(k)] += value;
      n[static_cast<std::size_t>(k)] += 1;
    }
  }
  for (int k = 0; k < kBins; ++k) sum[static_cast<std::size_t>(k)] /= std::max(1, n[static_cast<std::size_t>(k)]);
  return sum;
}

// The halo's inner edge (degrees): the first ring from kFrom outwards whose mean exceeds half the
// brightest ring's (the refraction halo rises steeply at its minimum deviation, over a dark sky).
double innerEdge(const std::vector<double>& ring) {
  const double half = *std::max_element(ring.begin(), ring.end()) / 2.0;
  const auto k = std::find_if(ring.begin(), ring.end(), [&](double m) { return m > half; }) - ring.begin();
  return kFrom + kBin * (static_cast<double>(k) + 0.5);
}

// Runs the sun-centred columns with the image options and reads the linear image back.
Image16 sunCentredImage(const std::vector<std::string>& extra) {
  ScratchDir dir;
  dir.write("iceray.par", sunCentred().text());
  std::vector<std::string> args = {"--threads", "4", "--image-linear", "sky16.png", "--image-size", "480"};
  args.insert(args.end(), extra.begin(), extra.end());
  const RunResult r = blackbox::run(ICEHALO_ICERAY_BIN, dir, "", args);
  EXPECT_EQ(r.status, 0) << r.err;
  Image16 img;
  EXPECT_TRUE(icetest::readPng16(dir / "sky16.png", img));
  return img;
}

class IcerayImageProjection : public testing::TestWithParam<const char*> {};

// The default index 1.331: the 22 degree halo's inner edge at the minimum deviation of a 60 degree
// prism (23.45 degrees), within the sun's radius and a ring, in every projection.
TEST_P(IcerayImageProjection, HaloEdgeAtTheMinimumDeviation) {
  const std::string projection = GetParam();
  const Image16 img = sunCentredImage({"--projection", projection});
  ASSERT_EQ(img.height, 480);
  ASSERT_EQ(img.width, 682);  // the PostScript chart's umax = vmax 270 / 190: 480 * 270 / 190
  const double edge = innerEdge(profile(img, projection, 0.6, 3));
  EXPECT_NEAR(edge, iceray::render::minimumDeviation(60.0, 1.331), 0.3) << projection;
}

INSTANTIATE_TEST_SUITE_P(Projections, IcerayImageProjection,
                         testing::Values("equidistant", "gnomonic", "equal-area", "stereographic"),
                         [](const testing::TestParamInfo<const char*>& i) {
                           std::string n = i.param;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

// The same halo in a different projection lies at a different image radius: the projection reaches
// the image (at 23.45 degrees the stereographic radius is 0.208, the equidistant one 0.261).
TEST(IcerayImage, ProjectionsPlaceTheHaloAtTheirOwnRadius) {
  const Image16 equi = sunCentredImage({"--projection", "equidistant"});
  const Image16 stereo = sunCentredImage({"--projection", "stereographic"});
  // Read both as if equidistant: the stereographic halo appears at 90 * 0.208 = 18.7 degrees.
  EXPECT_NEAR(innerEdge(profile(equi, "equidistant", 0.6, 3)), 23.45, 0.3);
  EXPECT_NEAR(innerEdge(profile(stereo, "equidistant", 0.6, 3)), 90.0 * std::tan(23.45 * kDeg / 2.0), 0.3);
}

// A spectral run: the edge at the minimum deviation of ice's index near the eye's peak
// sensitivity (about 21.9 degrees: 1.3098 at 589 nm), not at 1.331's 23.45 degrees; red light's
// edge inside blue light's (the index falls with the wavelength).
TEST(IcerayImage, SpectralHaloHasTheRealRadiusAndIsRedInside) {
  const Image16 img = sunCentredImage({"--spectral"});
  const double lum = innerEdge(profile(img, "equidistant", 0.6, 3));
  EXPECT_NEAR(lum, iceray::render::minimumDeviation(60.0, iceray::render::iceIndex(589.0)), 0.3);
  const double red = innerEdge(profile(img, "equidistant", 0.6, 0));
  const double blue = innerEdge(profile(img, "equidistant", 0.6, 2));
  EXPECT_LT(red + 0.2, blue) << "red " << red << ", blue " << blue;
  EXPECT_NEAR(red, iceray::render::minimumDeviation(60.0, iceray::render::iceIndex(650.0)), 0.3);
}

// Runs the scene with the picture options and reads the 8-bit picture back.
Image16 picture(const ParFile& par, const std::vector<std::string>& extra) {
  ScratchDir dir;
  dir.write("iceray.par", par.text());
  std::vector<std::string> args = {"--threads", "4", "--image", "sky.png"};
  args.insert(args.end(), extra.begin(), extra.end());
  const RunResult r = blackbox::run(ICEHALO_ICERAY_BIN, dir, "", args);
  EXPECT_EQ(r.status, 0) << r.err;
  Image16 img;
  EXPECT_TRUE(icetest::readPng8(dir / "sky.png", img));
  return img;
}

// The mean of the profile's rings from a to b degrees.
double meanOver(const std::vector<double>& ring, double a, double b) {
  double s = 0.0;
  int n = 0;
  for (int k = 0; k < kBins; ++k) {
    const double at = kFrom + kBin * (k + 0.5);
    if (at < a || at > b) continue;
    s += ring[static_cast<std::size_t>(k)];
    ++n;
  }
  return s / std::max(1, n);
}

class IcerayPictureHalo : public testing::TestWithParam<bool> {};

// The picture of randomly oriented columns as an observer sees it: where the halo sends no light
// the sky stays dark (inside the 22 degree halo at most a tenth of the ring's brightness); the
// ring's brightest part near the top of the scale, its body below white and falling off outwards.
TEST_P(IcerayPictureHalo, DarkSkyInsideAndARingNotClippedToWhite) {
  const bool spectral = GetParam();
  std::vector<std::string> args = {"--image-size", "480"};
  if (spectral) args.push_back("--spectral");
  const Image16 img = picture(sunCentred(), args);
  ASSERT_EQ(img.height, 480);
  const std::vector<double> ring = profile(img, "equidistant", 0.6, 3);  // mean luma of the codes
  const auto top = std::max_element(ring.begin(), ring.end());
  const double peakAt = kFrom + kBin * (static_cast<double>(top - ring.begin()) + 0.5);
  // The sky from 10 to 20 degrees (nearer the sun, grazing reflections off the crystals' faces
  // light it more): the mean luma of its pixels.
  const double scale = img.height / 2.0 / 0.6;
  const auto thetaAt = [&](int x, int y) {
    return std::hypot(x + 0.5 - img.width / 2.0, img.height / 2.0 - y - 0.5) / scale * 90.0;
  };
  double inside = 0.0;
  int insideN = 0;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const double theta = thetaAt(x, y);
      if (theta < 10.0 || theta > 20.0) continue;
      inside += 0.2126 * img.at(x, y, 0) + 0.7152 * img.at(x, y, 1) + 0.0722 * img.at(x, y, 2);
      ++insideN;
    }
  }
  inside /= std::max(1, insideN);
  EXPECT_LE(inside, 0.1 * *top) << "inside " << inside << ", ring " << *top << " at " << peakAt;
  EXPECT_GT(*top, 180.0);
  EXPECT_LT(*top, 250.0);
  const double body = meanOver(ring, peakAt + 0.5, peakAt + 1.5), outer = meanOver(ring, peakAt + 3.0, peakAt + 4.0);
  EXPECT_LT(body, 240.0) << "body";
  EXPECT_LT(outer, body - 30.0) << "the body falls off: " << body << " to " << outer;
  // Few pixels of the ring clip to white.
  int white = 0, n = 0;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const double theta = thetaAt(x, y);
      if (theta < peakAt - 1.0 || theta > peakAt + 4.0) continue;
      ++n;
      if (img.at(x, y, 0) == 255 && img.at(x, y, 1) == 255 && img.at(x, y, 2) == 255) ++white;
    }
  }
  EXPECT_LT(white, n / 100) << white << " of " << n << " ring pixels white";
}

INSTANTIATE_TEST_SUITE_P(Colour, IcerayPictureHalo, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "spectral" : "grey"; });

struct Hsv {
  double h, s, v;  // degrees, 0-1, 0-1
};
Hsv hsvAt(const Image16& img, int x, int y) {
  const double r = img.at(x, y, 0) / 255.0, g = img.at(x, y, 1) / 255.0, b = img.at(x, y, 2) / 255.0;
  const double hi = std::max({r, g, b}), lo = std::min({r, g, b}), d = hi - lo;
  double h = 0.0;
  if (d > 0.0) {
    if (hi == r) h = 60.0 * std::fmod((g - b) / d + 6.0, 6.0);
    else if (hi == g) h = 60.0 * ((b - r) / d + 2.0);
    else h = 60.0 * ((r - g) / d + 4.0);
  }
  return {h, hi > 0.0 ? d / hi : 0.0, hi};
}

// Plates with 1 degree tilt, the sun at 20 degrees, the view of the bundled example: the
// circumzenithal arc keeps its colours while the brighter parhelia set the exposure, and when the
// exposure is raised until the arc nears white. In the arc's part of the picture (above the
// parhelia, the middle of the width) the brightest pixels stay saturated (a mix towards white
// paled them), its yellow is a bright, saturated yellow (not olive, not pale), and saturated red,
// green and blue are there, blue bright too although it has little luminance.
TEST(IcerayImage, PictureKeepsTheArcsColours) {
  ParFile par;
  par.wclass = "0 1 0 0 0 0 0 0 0 0 0";
  par.hclass = "0.5 5.0 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5";
  par.ang1 = "0 1 0 0 0 0 0 0 0 0 0";
  par.nray = "2000000";
  par.bounds = "0.95 -0.95 0.8 -0.5";
  par.view = "35 0 0";
  for (const char* exposure : {"1", "4"}) {
    SCOPED_TRACE(std::string("--exposure ") + exposure);
    const Image16 img = picture(par, {"--spectral", "--image-size", "360", "--exposure", exposure});
    ASSERT_EQ(img.height, 360);
    std::vector<std::pair<double, double>> lit;  // luma, saturation
    double yellowV = 0.0, yellowS = 0.0, red = 0.0, green = 0.0, blue = 0.0;
    for (int y = 0; y < img.height * 4 / 10; ++y) {
      for (int x = img.width * 3 / 10; x < img.width * 7 / 10; ++x) {
        const Hsv c = hsvAt(img, x, y);
        lit.push_back({0.2126 * img.at(x, y, 0) + 0.7152 * img.at(x, y, 1) + 0.0722 * img.at(x, y, 2), c.s});
        if (c.s < 0.8) continue;
        if (c.h >= 45.0 && c.h <= 70.0 && c.v > yellowV) {
          yellowV = c.v;
          yellowS = c.s;
        }
        if (c.h <= 20.0 || c.h >= 340.0) red = std::max(red, c.v);
        if (c.h >= 90.0 && c.h <= 150.0) green = std::max(green, c.v);
        if (c.h >= 200.0 && c.h <= 260.0) blue = std::max(blue, c.v);
      }
    }
    // The 40 brightest pixels: their median saturation.
    std::sort(lit.begin(), lit.end(), std::greater<>());
    ASSERT_GT(lit[40].first, 100.0) << "the arc is bright";
    std::vector<double> sat;
    for (int k = 0; k < 40; ++k) sat.push_back(lit[static_cast<std::size_t>(k)].second);
    std::nth_element(sat.begin(), sat.begin() + 20, sat.end());
    EXPECT_GT(sat[20], 0.9) << "median saturation of the arc's brightest pixels";
    EXPECT_GT(yellowV, 0.8) << "the brightest saturated yellow";
    EXPECT_GT(yellowS, 0.9);
    EXPECT_GT(red, 0.5);
    EXPECT_GT(green, 0.5);
    EXPECT_GT(blue, 0.5);
  }
}

// The parallel run's image is one file for every thread count, grey and spectral.
TEST(IcerayImage, SameImageForEveryThreadCount) {
  ParFile par = sunCentred();
  par.nray = "30000";
  for (const bool spectral : {false, true}) {
    std::vector<std::string> args = {"--image", "sky.png", "--image-linear", "sky16.png", "--image-size", "200"};
    if (spectral) args.push_back("--spectral");
    std::map<std::string, std::string> first;
    for (const char* n : {"1", "2", "3", "8"}) {
      std::vector<std::string> a = args;
      a.insert(a.end(), {"--threads", n});
      auto out = runOutputs(par, "", a);
      ASSERT_EQ(out.at("status"), "0") << out.at("stderr");
      ASSERT_TRUE(out.count("sky.png") && out.count("sky16.png"));
      EXPECT_EQ(out.at("sky.png").rfind("\x89PNG", 0), 0u);
      if (first.empty()) {
        first = out;
        continue;
      }
      EXPECT_TRUE(out.at("sky.png") == first.at("sky.png")) << n << " threads, spectral " << spectral;
      EXPECT_TRUE(out.at("sky16.png") == first.at("sky16.png")) << n << " threads, spectral " << spectral;
      EXPECT_TRUE(out.at("iceray.ps") == first.at("iceray.ps")) << n << " threads, spectral " << spectral;
    }
  }
}

struct ChartCase {
  const char* name;
  ParFile par;
  const char* input;
  std::vector<std::string> args;
};
void PrintTo(const ChartCase& c, std::ostream* os) { *os << c.name; }

std::vector<ChartCase> chartCases() {
  ParFile ps;
  ps.nray = "20000";
  ParFile screen = ps;
  screen.ips = "0";
  screen.horizGrid = "1 1";
  ParFile waves = screen;
  waves.icolmod = "2";
  ParFile analysis = screen;
  analysis.bounds = "1.3 -1.3 0.6 -0.6";
  ParFile drawings = screen;
  drawings.idraw = "1";
  const char* ask = "0\n\n\n";
  return {{"postscript", ps, "", {}},
          {"postscriptParallel", ps, "", {"--threads", "3"}},
          {"screen", screen, ask, {}},
          {"screenParallel", screen, ask, {"--threads", "2"}},
          {"waveColours", waves, ask, {}},
          {"analysis", analysis, "1\n\n280 120\n360 200\n\n\n", {}},
          {"analysisParallel", analysis, "1\n\n280 120\n360 200\n\n\n", {"--threads", "2"}},
          {"drawings", drawings, "\n\n", {}}};
}

class IcerayImageChart : public testing::TestWithParam<ChartCase> {};

// --image adds its file and changes nothing else: console, chart, iceray.ps, iceray.ray, snapshots
// and status are the files of the run without it (the grey image draws no random number).
TEST_P(IcerayImageChart, ImageLeavesEveryOtherOutputAsItIs) {
  const ChartCase& c = GetParam();
  const auto plain = runOutputs(c.par, c.input, c.args);
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"--image", "sky.png", "--image-size", "120"});
  auto with = runOutputs(c.par, c.input, args);
  ASSERT_EQ(plain.at("status"), "0") << plain.at("stderr");
  ASSERT_TRUE(with.count("sky.png")) << with.at("stderr");
  with.erase("sky.png");
  EXPECT_EQ(with.size(), plain.size());
  for (const auto& [name, content] : plain) {
    ASSERT_TRUE(with.count(name)) << name;
    EXPECT_TRUE(with.at(name) == content) << name << " differs with --image";
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, IcerayImageChart, testing::ValuesIn(chartCases()),
                         [](const testing::TestParamInfo<ChartCase>& i) { return std::string(i.param.name); });

// The analysis's recording run repeats the first run's rays: they are not added to the image a
// second time, so the image is the one of the same run without the analysis.
TEST(IcerayImage, RecordingRunAddsNothing) {
  ParFile par;
  par.nray = "20000";
  par.ips = "0";
  par.bounds = "1.3 -1.3 0.6 -0.6";
  const std::vector<std::string> args = {"--image-linear", "sky16.png", "--image-size", "100"};
  const auto analysed = runOutputs(par, "1\n\n280 120\n360 200\n\n\n", args);
  const auto plain = runOutputs(par, "0\n\n\n", args);
  ASSERT_TRUE(analysed.count("iceray.ray"));
  ASSERT_TRUE(analysed.count("sky16.png") && plain.count("sky16.png"));
  EXPECT_TRUE(analysed.at("sky16.png") == plain.at("sky16.png"));
}

// A spectral PostScript chart marks its dots by band: R, G and B dots (procedures defined after
// the prologue), the grid's dots still M; Ghostscript renders it.
TEST(IcerayImage, SpectralChartMarksTheBands) {
  ScratchDir dir;
  ParFile par;
  par.nray = "20000";
  par.horizGrid = "1 1";
  dir.write("iceray.par", par.text());
  const RunResult r = blackbox::run(ICEHALO_ICERAY_BIN, dir, "", {"--spectral"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string ps = dir.read("iceray.ps");
  std::map<char, int> marks;
  std::size_t at = 0;
  for (std::size_t eol; (eol = ps.find("\r\n", at)) != std::string::npos; at = eol + 2)
    if (eol - at == 16 && ps[at + 14] == ' ') ++marks[ps[eol - 1]];
  EXPECT_GT(marks['R'], 2000);
  EXPECT_GT(marks['G'], 2000);
  EXPECT_GT(marks['B'], 2000);
  EXPECT_GT(marks['M'], 100) << "the grid";
  EXPECT_NE(ps.find("/R {gsave "), std::string::npos);
  EXPECT_EQ(std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " + (dir / "iceray.ps").string() +
                         " >/dev/null 2>&1").c_str()),
            0);
}

struct BadImageOption {
  const char* name;
  std::vector<std::string> args;
  const char* expect;
};
void PrintTo(const BadImageOption& c, std::ostream* os) { *os << c.name; }

class IcerayBadImageOption : public testing::TestWithParam<BadImageOption> {};

TEST_P(IcerayBadImageOption, ExitsWithTwoAndWritesNothing) {
  const auto& c = GetParam();
  ScratchDir dir;
  dir.write("iceray.par", ParFile{}.text());
  const RunResult r = blackbox::run(ICEHALO_ICERAY_BIN, dir, "", c.args);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("iceray: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files.push_back(e.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"iceray.par"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IcerayBadImageOption,
    testing::Values(
        BadImageOption{"size_zero", {"--image", "a.png", "--image-size", "0x0"}, "--image-size: \"0x0\""},
        BadImageOption{"size_zero_height", {"--image", "a.png", "--image-size", "0"}, "--image-size: \"0\""},
        BadImageOption{"size_too_wide", {"--image", "a.png", "--image-size", "16385x10"}, "--image-size"},
        BadImageOption{"size_junk", {"--image", "a.png", "--image-size", "axb"}, "--image-size"},
        BadImageOption{"size_no_height", {"--image", "a.png", "--image-size", "100x"}, "--image-size"},
        BadImageOption{"projection_unknown", {"--image", "a.png", "--projection", "mercator"}, "--projection: \"mercator\""},
        BadImageOption{"exposure_zero", {"--image", "a.png", "--exposure", "0"}, "--exposure: \"0\""},
        BadImageOption{"exposure_junk", {"--image", "a.png", "--exposure", "1.5x"}, "--exposure"},
        BadImageOption{"exposure_nan", {"--image", "a.png", "--exposure", "nan"}, "--exposure"},
        BadImageOption{"size_without_image", {"--image-size", "100"}, "--image-size: needs --image"},
        BadImageOption{"image_without_file", {"--image"}, "--image"},
        BadImageOption{"overlay_unknown", {"--image", "a.png", "--image-overlay", "grid,compass"},
                       "--image-overlay: \"compass\" is not grid, horizon, sun, scale or title"},
        BadImageOption{"overlay_without_image", {"--image-overlay", "grid"}, "--image-overlay: needs --image"}),
    [](const testing::TestParamInfo<BadImageOption>& i) { return std::string(i.param.name); });

// An image that cannot be written: the text layer's WRITE report naming it, status 1, no file and
// no temporary left; the chart closed before it is kept.
// Found before the run: the image's file is made first, so nothing is traced and no output is
// touched.
TEST(IcerayImage, UnwritablePathIsAnOpenReportBeforeTheRun) {
  ScratchDir dir;
  ParFile par;
  par.nray = "2000";
  dir.write("iceray.par", par.text());
  dir.write("iceray.ps", "previous chart");
  const RunResult r = blackbox::run(ICEHALO_ICERAY_BIN, dir, "", {"--image", "no/such/dir/sky.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\r\nrun-time error F6417: OPEN(no/such/dir/sky.png)\r\n- cannot open file\r\n"
                   "no/such/dir/sky.png: the directory no/such/dir does not exist\r\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir.read("iceray.ps"), "previous chart");
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"iceray.par", "iceray.ps"}));
}

// --chart none: the same image, no iceray.ps; from a screen parameter file no dialog, no screen
// and no snapshot either.
TEST(IcerayImage, ChartNoneWritesTheImagesOnly) {
  ParFile par;
  par.nray = "20000";
  ScratchDir with, without;
  with.write("iceray.par", par.text());
  without.write("iceray.par", par.text());
  const std::vector<std::string> args = {"--image", "sky.png", "--image-size", "120", "--threads", "2"};
  std::vector<std::string> none = args;
  none.insert(none.end(), {"--chart", "none"});
  const RunResult a = blackbox::run(ICEHALO_ICERAY_BIN, with, "", args);
  const RunResult n = blackbox::run(ICEHALO_ICERAY_BIN, without, "", none);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(n.status, 0) << n.err;
  EXPECT_EQ(without.read("sky.png"), with.read("sky.png"));
  EXPECT_FALSE(without.exists("iceray.ps"));
  EXPECT_EQ(n.out, a.out) << "the ray counts and the stop line stay";

  ScratchDir screen;
  par.ips = "0";
  screen.write("iceray.par", par.text());
  const RunResult s = blackbox::run(ICEHALO_ICERAY_BIN, screen, "", {"--chart", "none", "--image", "sky.png", "-q"});
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.out, "") << "no dialog";
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(screen.path())) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"iceray.out", "iceray.par", "sky.png"}));
}

// Runs iceray with args in dir (its iceray.par there) and stops it with SIGINT once the console
// shows the ray count 20000 (bounded only so that a broken build fails). Returns the exit status
// (-1 if it did not exit); the console streams are left in .stdout and .stderr.
int runUntilStopped(const ScratchDir& dir, std::vector<std::string> args) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_RDONLY);
    const int out = open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(ICEHALO_ICERAY_BIN)};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(ICEHALO_ICERAY_BIN, argv.data());
    _exit(127);
  }
  for (int i = 0; i < 6000 && dir.read(".stdout").find("      20000") == std::string::npos; ++i) usleep(10000);
  kill(pid, SIGINT);
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A run stopped by SIGINT writes its image as at a normal end, and says so.
TEST(IcerayImage, StoppedRunWritesTheImage) {
  ScratchDir dir;
  ParFile par;
  par.nray = "2147483647";
  dir.write("iceray.par", par.text());
  EXPECT_EQ(runUntilStopped(dir, {"--threads", "2", "--image", "sky.png", "--image-size", "100"}), 130);
  const std::string err = dir.read(".stderr");
  EXPECT_NE(err.find("iceray.ps holds the rays traced, sky.png their image"), std::string::npos) << err;
  EXPECT_EQ(dir.read("sky.png").rfind("\x89PNG", 0), 0u);
}

// The stop note names every file the stopped run closed, after a line saying what it is writing,
// and the last ray count has its line end (so that the note does not join it where both streams
// meet).
TEST(IcerayImage, StopNoteNamesEveryFileWritten) {
  ScratchDir dir;
  ParFile par;
  par.nray = "2147483647";
  dir.write("iceray.par", par.text());
  EXPECT_EQ(runUntilStopped(dir, {"--threads", "2", "--image", "sky.png", "--image-linear", "lin.png", "--image-size",
                                  "100", "--stokes", "s.fits", "--polarisation-image", "p.png"}),
            130);
  const std::string err = dir.read(".stderr");
  EXPECT_NE(err.find(" rays; writing iceray.ps, sky.png, lin.png, s.fits and p.png (a second Ctrl-C ends at once"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find(" rays: iceray.ps holds the rays traced, sky.png and lin.png their image, s.fits their Stokes "
                     "cube, p.png their degree of polarisation\n"),
            std::string::npos)
      << err;
  for (const char* f : {"sky.png", "lin.png", "s.fits", "p.png"}) EXPECT_TRUE(dir.exists(f)) << f;
  const std::string out = dir.read(".stdout");
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
}

// The workers add the blocks to the images once the writer has handed them on, and a stop drops
// the blocks finished beyond the last one handed on: a stopped parallel run's images (sky image,
// linear image, Stokes cube) and chart are those of a complete run of exactly the rays it says it
// traced (a whole number of blocks, so the same blocks).
TEST(IcerayImage, StoppedParallelRunsImagesHoldExactlyTheChartsRays) {
  const std::vector<std::string> args = {"--threads", "4", "--spectral", "--image", "sky.png", "--image-linear", "lin.png",
                                         "--image-size", "256", "--stokes", "s.fits"};
  ScratchDir stopped;
  ParFile par;
  par.nray = "2147483647";
  stopped.write("iceray.par", par.text());
  ASSERT_EQ(runUntilStopped(stopped, args), 130);
  const std::string err = stopped.read(".stderr");
  const std::string head = "stopped by SIGINT after ";
  const std::size_t at = err.find(head);
  ASSERT_NE(at, std::string::npos) << err;
  const long traced = std::stol(err.substr(at + head.size()));
  ASSERT_GE(traced, 20000);
  EXPECT_EQ(traced % 4096, 0);  // whole blocks

  ScratchDir complete;
  par.nray = std::to_string(traced);
  complete.write("iceray.par", par.text());
  const RunResult r = blackbox::run(ICEHALO_ICERAY_BIN, complete, "", args);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* file : {"sky.png", "lin.png", "s.fits", "iceray.ps"}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(stopped.exists(file));
    EXPECT_TRUE(stopped.read(file) == complete.read(file));
  }
}

}  // namespace

namespace {

// The 300 x 200 pictures of one small run without and with --image-overlay MARKS, as RGB bytes.
void overlaidPictures(const std::string& marks, std::vector<std::uint8_t>& plain, std::vector<std::uint8_t>& marked) {
  ScratchDir dir;
  ParFile par;
  par.nray = "20000";
  dir.write("iceray.par", par.text());
  const RunResult p = blackbox::run(ICEHALO_ICERAY_BIN, dir, "", {"--image", "plain.png", "--image-size", "300x200"});
  ASSERT_EQ(p.status, 0) << p.err;
  const RunResult m = blackbox::run(ICEHALO_ICERAY_BIN, dir, "",
                                    {"--image", "marked.png", "--image-size", "300x200", "--image-overlay", marks});
  ASSERT_EQ(m.status, 0) << m.err;
  auto read8 = [&](const std::string& name, std::vector<std::uint8_t>& rgb) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, (dir.path() / name).c_str())) return false;
    img.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(img));
    return png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr) != 0;
  };
  ASSERT_TRUE(read8("plain.png", plain));
  ASSERT_TRUE(read8("marked.png", marked));
  ASSERT_EQ(plain.size(), marked.size());
}

}  // namespace

// --image-overlay: the marks drawn over the picture, nothing else changed: the horizon's orange
// where the horizon is (a row through the image's middle column below the sun), the grid's blue
// across the empty sky, and the pixels away from every mark as they are without the overlay.
TEST(IcerayImage, OverlayDrawsGridHorizonAndSunOverThePicture) {
  std::vector<std::uint8_t> a, b;
  overlaidPictures("grid,horizon,sun", a, b);
  if (HasFatalFailure()) return;
  std::size_t changed = 0, orange = 0, blue = 0;
  for (std::size_t i = 0; i < a.size(); i += 3) {
    if (a[i] == b[i] && a[i + 1] == b[i + 1] && a[i + 2] == b[i + 2]) continue;
    ++changed;
    if (b[i] > 200 && b[i + 1] > 140 && b[i + 2] < 150) ++orange;
    if (b[i + 2] > b[i] + 40) ++blue;
  }
  const std::size_t pixels = a.size() / 3;
  EXPECT_GT(orange, 150u);  // the horizon across the 300-pixel width
  EXPECT_GT(blue, 1000u);
  EXPECT_LT(changed, pixels / 4);  // lines, not a wash
}

// --image-overlay scale,title: the run's titles in white at the upper left (the dark sky far from
// the sun unchanged without them) and a white scale bar along the row 12 pixels above the bottom,
// from x = 10, the pixels beside it untouched by the other marks.
TEST(IcerayImage, OverlayDrawsTheScaleBarAndTheTitle) {
  std::vector<std::uint8_t> a, b;
  overlaidPictures("scale,title", a, b);
  if (HasFatalFailure()) return;
  auto white = [](const std::vector<std::uint8_t>& img, int x, int y) {
    const std::uint8_t* p = &img[3 * (std::size_t(y) * 300u + std::size_t(x))];
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
  };
  int titleA = 0, titleB = 0;
  for (int y = 6; y < 22; ++y)
    for (int x = 8; x < 8 + 8 * 24; ++x) titleA += white(a, x, y), titleB += white(b, x, y);
  EXPECT_EQ(titleA, 0);
  EXPECT_GT(titleB, 100);  // "first title second title"
  for (int x = 10; x <= 30; ++x) EXPECT_TRUE(white(b, x, 188)) << x;
}
