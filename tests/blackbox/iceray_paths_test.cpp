// Black-box runs of iceray with ray-path options (--path, --image-layer, --image-paths,
// --paths-report, --region): which path makes which halo, checked in images and in the census
// against the optics of the paths (randomly oriented columns: 3-5 is the 22-degree halo, 1-3 the
// 46-degree one; plates at sun 20 degrees: 1-3 the circumzenithal arc, 3-5 the parhelia, a
// reflection off a prism face the parhelic circle); the census adds up to the image's rays; layers
// of disjoint patterns add up to the whole image; every output the same for every thread count;
// a filter that lets everything through changes no byte; a scene's paths per population; bad
// options refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <numbers>
#include <sstream>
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

// Randomly oriented columns, the sun at 20 degrees in the middle of a square equidistant view
// reaching 90 degrees from it.
ParFile randomColumns(const std::string& rays) {
  ParFile par;
  par.nray = rays;
  par.bounds = "1 -1 1 -1";
  par.view = "20 0 0";
  return par;
}

// Plates (class 2, diameter 5 times the length, 1 degree tilt spread), sun at 20 degrees.
ParFile plates(const std::string& rays) {
  ParFile par;
  par.wclass = "0 1 0 0 0 0 0 0 0 0 0";
  par.hclass = "0.5 5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5";
  par.ang1 = "0 1 0 0 0 0 0 0 0 0 0";
  par.nray = rays;
  return par;
}

struct PathRun {
  RunResult result;
  std::map<std::string, std::string> files;
};

PathRun runIceray(const ParFile& par, const std::vector<std::string>& args) {
  ScratchDir dir;
  dir.write("iceray.par", par.text());
  PathRun r;
  r.result = blackbox::run(ICEHALO_ICERAY_BIN, dir, "", args);
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    r.files[e.path().filename().string()] = dir.read(e.path().filename().string());
  return r;
}

// The rows of a census CSV: path -> its fields.
struct CensusRow {
  std::string path, population;
  long rays = 0;
  double share = 0, reflected = 0, mean = 0;
};
std::vector<CensusRow> censusRows(const std::string& csv) {
  std::vector<CensusRow> rows;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "rank,path,population,rays,share,reflected_only,mean_deviation,min_deviation,max_deviation");
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ls(line);
    for (std::string x; std::getline(ls, x, ',');) f.push_back(x);
    f.resize(9);
    CensusRow r;
    r.path = f[1];
    r.population = f[2];
    r.rays = std::atol(f[3].c_str());
    r.share = std::atof(f[4].c_str());
    r.reflected = std::atof(f[5].c_str());
    r.mean = std::atof(f[6].c_str());
    rows.push_back(r);
  }
  return rows;
}

long censusRays(const std::vector<CensusRow>& rows) {
  long n = 0;
  for (const CensusRow& r : rows) n += r.rays;
  return n;
}

// The FullScale (rays per steradian at 65535) that a linear PNG names in its text.
double fullScale(const std::string& png) {
  const std::string key = std::string("FullScale") + '\0';
  const auto at = png.find(key);
  EXPECT_NE(at, std::string::npos);
  return at == std::string::npos ? 0.0 : std::atof(png.c_str() + at + key.size());
}

// The linear image in rays per steradian (luminance).
struct Radiance {
  int width = 0, height = 0;
  std::vector<double> lum;
};
Radiance radiance(const std::string& png) {
  ScratchDir dir;
  dir.write("x.png", png);
  icetest::Png16 img;
  EXPECT_TRUE(icetest::readPng16(dir / "x.png", img));
  Radiance r{img.width, img.height, {}};
  const double k = fullScale(png) / 65535.0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) r.lum.push_back(k * img.at(x, y, 1));  // grey: channels equal
  return r;
}

// Mean radiance between a and b degrees from the sun in the centred equidistant view (90 degrees
// at the image's half height).
double ringMean(const Radiance& img, double a, double b) {
  double sum = 0.0;
  int n = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const double theta = std::hypot(x + 0.5 - img.width / 2.0, y + 0.5 - img.height / 2.0) / (img.height / 2.0) * 90.0;
      if (theta < a || theta >= b) continue;
      sum += img.lum[static_cast<std::size_t>(y) * img.width + x];
      ++n;
    }
  return n > 0 ? sum / n : 0.0;
}

// A halo's step at its inner edge (degrees): the radiance just outside less that just inside.
double edgeStep(const Radiance& img, double edge) { return ringMean(img, edge + 0.3, edge + 1.8) - ringMean(img, edge - 1.8, edge - 0.3); }

// Randomly oriented columns: the 22-degree halo is the path 3-5 (two prism faces 120 degrees
// apart: a 60-degree wedge), the 46-degree halo the path 1-3 or 3-1 (a basal and a prism face:
// a 90-degree wedge). Each filter keeps its own halo's step and drops the other's. Fixed seed,
// 3 million rays; the steps of the kept halo within a quarter of the whole image's (3-5 carries
// nearly all of the 22-degree halo, 1-3 half of the 46-degree one, 3-1 the other half), the
// dropped halo's below a tenth of it.
TEST(IcerayPaths, ColumnFiltersKeepTheirOwnHalo) {
  const double e22 = iceray::render::minimumDeviation(60.0, 1.331), e46 = iceray::render::minimumDeviation(90.0, 1.331);
  const std::vector<std::string> common = {"--threads", "auto", "-q", "--image-linear", "sky.png", "--image-size", "400"};
  auto image = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> args = common;
    args.insert(args.end(), extra.begin(), extra.end());
    const PathRun r = runIceray(randomColumns("3000000"), args);
    EXPECT_EQ(r.result.status, 0) << r.result.err;
    return radiance(r.files.at("sky.png"));
  };
  const Radiance all = image({}), p35 = image({"--path", "3-5"}), p13 = image({"--path", "1-3"});
  const double all22 = edgeStep(all, e22), all46 = edgeStep(all, e46);
  ASSERT_GT(all22, 0.0);
  ASSERT_GT(all46, 0.0);
  EXPECT_GT(edgeStep(p35, e22), 0.75 * all22);
  EXPECT_LT(std::fabs(edgeStep(p35, e46)), 0.1 * all46);
  EXPECT_GT(edgeStep(p13, e46), 0.3 * all46);
  EXPECT_LT(edgeStep(p13, e46), 0.7 * all46);
  EXPECT_LT(std::fabs(edgeStep(p13, e22)), 0.1 * all22);
  // No light of 1-3 inside the 90-degree wedge's minimum deviation (skew rays deviate more), but
  // for the pixels (0.45 degrees) across the edge.
  EXPECT_EQ(ringMean(p13, 1.0, e46 - 1.0), 0.0);
  EXPECT_GT(ringMean(p35, 1.0, e46 - 1.0), 0.0);
}

// The census of the ring 22 to 23.5 degrees from the sun: the 22-degree path first, with most of
// the light; deviations inside the ring.
TEST(IcerayPaths, CensusOfTheHaloRingPutsThe22DegreePathFirst) {
  const PathRun r = runIceray(randomColumns("1000000"), {"--threads", "auto", "-q", "--paths-report", "ring.csv", "--region", "20,0,22-23.5"});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  const auto rows = censusRows(r.files.at("ring.csv"));
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0].path, "3-5");
  EXPECT_EQ(rows[0].population, "class1");
  EXPECT_GT(rows[0].share, 0.5);
  EXPECT_GT(rows[0].mean, 22.0);
  EXPECT_LT(rows[0].mean, 23.5);
  EXPECT_EQ(rows[0].reflected, 0.0);
  // The outer reflection off a prism face is reflected only.
  const auto ext = std::find_if(rows.begin(), rows.end(), [](const CensusRow& c) { return c.path == "3"; });
  ASSERT_NE(ext, rows.end());
  EXPECT_EQ(ext->reflected, 1.0);
}

// Plates at sun 20 degrees, counted where the arcs are (the census counts exactly the rays the
// filter lets through): the circumzenithal arc at elevation asin(sqrt(n^2 - cos^2 h)) = 70.5
// degrees above the sun's azimuth; the parhelion at the sun's elevation, 26.4 degrees of azimuth
// from it (the minimum deviation of the 60-degree wedge with Bravais' index
// n' = sqrt(n^2 - sin^2 h) / cos h; Tape, "Atmospheric Halos", 1994); the parhelic circle at the
// sun's elevation, 90 degrees from it.
TEST(IcerayPaths, PlatePathsMakeTheirArcs) {
  const struct {
    const char* path;
    const char* region;
    bool light;
  } cases[] = {
      {"1-3", "70.5,0,3", true},     {"1-3", "20,26.4,2", false},  {"3-5", "20,26.4,2", true},
      {"3-5", "70.5,0,3", false},    {"1-3-2", "20,90,1.5", true}, {"1-3-2", "35,90,1.5", false},
      {"3", "20,90,1.5", true},      {"3", "35,90,1.5", false},
  };
  for (const auto& c : cases) {
    const PathRun r = runIceray(plates("600000"), {"--threads", "auto", "-q", "--path", c.path, "--paths-report", "r.csv", "--region", c.region});
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    const auto rows = censusRows(r.files.at("r.csv"));
    const long n = censusRays(rows);
    if (c.light) {
      EXPECT_GT(n, 50) << c.path << " at " << c.region;
      EXPECT_EQ(rows[0].path, c.path);
    } else {
      EXPECT_EQ(n, 0) << c.path << " at " << c.region;
    }
  }
  // Unfiltered, the parhelic circle 90 degrees from the sun is mostly the path in through the top,
  // reflected inside off a prism face, out through the bottom.
  const PathRun r = runIceray(plates("600000"), {"--threads", "auto", "-q", "--paths-report", "r.csv", "--region", "20,90,1.5"});
  const auto rows = censusRows(r.files.at("r.csv"));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].path, "1-3-2");
  EXPECT_GT(rows[0].share, 0.5);
}

// The census of the region the image shows (the half of the sky around the zenith that an
// equidistant view of 180 degrees holds) counts the rays the image holds, and its shares add up to
// 1; with --path, those it lets through.
TEST(IcerayPaths, CensusAddsUpToTheImagesRays) {
  ParFile par = plates("200000");
  par.bounds = "2 -2 2 -2";
  par.view = "90 0 0";
  for (const std::vector<std::string>& filter : {std::vector<std::string>{}, std::vector<std::string>{"--path", "!3-5"}}) {
    std::vector<std::string> args = {"--threads", "3", "-q", "--image", "sky.png", "--image-size", "300", "--paths-report", "all.csv", "--region", "90,0,90"};
    args.insert(args.end(), filter.begin(), filter.end());
    const PathRun r = runIceray(par, args);
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    const std::string& png = r.files.at("sky.png");
    const auto at = png.find(" rays, ");
    ASSERT_NE(at, std::string::npos);
    const auto from = png.rfind(' ', at - 1) + 1;
    const long imageRays = std::atol(png.substr(from, at - from).c_str());
    const auto rows = censusRows(r.files.at("all.csv"));
    EXPECT_EQ(censusRays(rows), imageRays);
    double shares = 0.0;
    for (const CensusRow& c : rows) shares += c.share;
    EXPECT_NEAR(shares, 1.0, 1e-5 * static_cast<double>(rows.size()));
    if (!filter.empty()) {
      EXPECT_LT(imageRays, 200000);
      EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [](const CensusRow& c) { return c.path == "3-5"; }));
    }
  }
}

// Layers of disjoint patterns (a class and all but it) add up to the unfiltered image pixel by
// pixel, within the rounding of the three linear images (half a step of each).
TEST(IcerayPaths, DisjointLayersAddUpToTheImage) {
  const PathRun r = runIceray(randomColumns("400000"), {"--threads", "2", "-q", "--image-linear", "sky.png", "--image-size", "200",
                                                    "--image-layer", "halo=3-5", "--image-layer", "rest=!3-5"});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  for (const char* f : {"halo.png", "halo-linear.png", "rest.png", "rest-linear.png"}) EXPECT_TRUE(r.files.count(f)) << f;
  const Radiance all = radiance(r.files.at("sky.png")), a = radiance(r.files.at("halo-linear.png")),
                 b = radiance(r.files.at("rest-linear.png"));
  const double tol = 0.5 / 65535.0 * (fullScale(r.files.at("sky.png")) + fullScale(r.files.at("halo-linear.png")) +
                                      fullScale(r.files.at("rest-linear.png")));
  ASSERT_EQ(all.lum.size(), a.lum.size());
  int differ = 0;
  double lit = 0.0;
  for (std::size_t i = 0; i < all.lum.size(); ++i) {
    if (std::fabs(a.lum[i] + b.lum[i] - all.lum[i]) > tol * 1.0001) ++differ;
    lit += a.lum[i];
  }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(lit, 0.0);
}

// Every path output is the same file for every thread count; and a filter that lets every ray
// through leaves every output as it is.
TEST(IcerayPaths, SameOutputsForEveryThreadCountAndAnOpenFilterChangesNothing) {
  ParFile par = plates("50000");
  const std::vector<std::string> opts = {"-q", "--image", "sky.png", "--image-size", "160", "--image-paths", "paths.png",
                                         "--image-layer", "cza=1-3", "--paths-report", "c.json", "--path", "!3-6",
                                         "--stokes", "s.fits"};
  std::map<std::string, std::string> first;
  for (const char* n : {"1", "3", "8"}) {
    std::vector<std::string> a = opts;
    a.insert(a.end(), {"--threads", n});
    auto out = runOutputs(par, "", a);
    ASSERT_EQ(out.at("status"), "0") << out.at("stderr");
    if (first.empty()) {
      first = out;
      continue;
    }
    for (const auto& [name, bytes] : first) EXPECT_TRUE(out.at(name) == bytes) << name << " with " << n << " threads";
  }
  for (const std::vector<std::string>& threads : {std::vector<std::string>{}, std::vector<std::string>{"--threads", "2"}}) {
    std::vector<std::string> base = {"-q", "--image", "sky.png", "--image-size", "160", "--stokes", "s.fits"};
    base.insert(base.end(), threads.begin(), threads.end());
    std::vector<std::string> open = base;
    open.insert(open.end(), {"--path", "*"});
    const auto a = runOutputs(par, "", base), b = runOutputs(par, "", open);
    EXPECT_EQ(a, b);
  }
}

// Two crystals a ray: the paths join the crystals' faces by '>', a pattern has as many crystals as
// the paths it matches ('*' does not cross '>'), and each crystal's population is named.
TEST(IcerayPaths, TwoCrystalsARayJoinTheirPaths) {
  ParFile par = randomColumns("20000");
  par.tau = "-2";
  const std::vector<std::string> base = {"--threads", "2", "-q", "--image", "sky.png", "--image-size", "120", "--paths-report", "c.csv"};
  auto with = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> a = base;
    a.insert(a.end(), extra.begin(), extra.end());
    const PathRun r = runIceray(par, a);
    EXPECT_EQ(r.result.status, 0) << r.result.err;
    return r;
  };
  const PathRun all = with({}), both = with({"--path", "*>*"}), one = with({"--path", "*"});
  const auto rows = censusRows(all.files.at("c.csv"));
  ASSERT_FALSE(rows.empty());
  for (const CensusRow& c : rows) {
    if (c.path == "other") continue;
    EXPECT_EQ(c.population, "class1>class1");
    // (a path of more than 24 entries keeps its first ones: the first crystal's, maybe)
    if (c.path.size() < 4 || c.path.compare(c.path.size() - 4, 4, "-...") != 0) {
      EXPECT_NE(c.path.find('>'), std::string::npos) << c.path;
    }
  }
  EXPECT_TRUE(both.files.at("sky.png") == all.files.at("sky.png"));
  EXPECT_EQ(censusRays(censusRows(one.files.at("c.csv"))), 0);
  // The 22-degree path twice: a class of its own.
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const CensusRow& c) { return c.path == "3-5>3-5"; }));
}

// The image by path: the brightest paths of plates named in the legend's order of their share; the
// file has the image's size.
TEST(IcerayPaths, ImageByPathIsWrittenWithItsLegend) {
  const PathRun r = runIceray(plates("100000"), {"--threads", "2", "-q", "--image-paths", "p.png", "--image-size", "200x100", "--paths-top", "3"});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  const std::string& png = r.files.at("p.png");
  ASSERT_GT(png.size(), 24u);
  auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  EXPECT_EQ(be32(16), 200u);
  EXPECT_EQ(be32(20), 100u);
  EXPECT_NE(png.find("image by path"), std::string::npos);
}

// A scene of convex crystals: the convex walk's faces are the paths' face numbers (the plates'
// circumzenithal arc is 1-3, in at the top basal face, out through a side), and the scene's
// population names select and name the crystals.
TEST(IcerayPaths, ScenePopulationsByName) {
  const std::string scene =
      "title = [\"plates and columns\", \"convex crystals\"]\nrays = 200000\n[sun]\nelevation = 20.0\n"
      "[scattering]\ncrystals = 1\n"
      "[[population]]\nname = \"columns\"\nweight = 1.0\n[population.crystal]\nratio = 0.5\n"
      "[[population]]\nname = \"plates\"\nweight = 1.0\n[population.crystal]\nratio = 5.0\n"
      "[population.orientation]\npreset = \"plate\"\ntilt = 1.0\n";
  auto census = [&](const std::vector<std::string>& extra) {
    ScratchDir dir;
    dir.write("s.toml", scene);
    std::vector<std::string> args = {"--scene", "s.toml", "--threads", "auto", "-q", "--paths-report", "c.csv"};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = blackbox::run(ICEHALO_ICERAY_BIN, dir, "", args);
    EXPECT_EQ(r.status, 0) << r.err;
    return censusRows(dir.read("c.csv"));
  };
  // The arc: the plates' 1-3 first, with nearly all the light there.
  const auto arc = census({"--region", "70.5,0,3"});
  ASSERT_FALSE(arc.empty());
  EXPECT_EQ(arc[0].path, "1-3");
  EXPECT_EQ(arc[0].population, "plates");
  EXPECT_GT(arc[0].share, 0.8);
  // Selections by population.
  const auto plates = census({"--path", "plates:*"}), others = census({"--path", "!plates:*"});
  EXPECT_GT(censusRays(plates), 1000);
  EXPECT_GT(censusRays(others), 1000);
  for (const CensusRow& c : plates) {
    if (c.path != "other") {
      EXPECT_EQ(c.population, "plates");
    }
  }
  for (const CensusRow& c : others) {
    if (c.path != "other") {
      EXPECT_EQ(c.population, "columns");
    }
  }
  EXPECT_EQ(censusRays(census({})), censusRays(plates) + censusRays(others));
}

// A scene's paths key: the plates kept to their circumzenithal arc (1-3) in the image and the
// census, the columns whole. The arc stays, the parhelia go, the columns' 22-degree halo stays with
// the very rays of the run without the key; with --path beside it a ray must pass both; an open
// selection changes no byte of the image.
TEST(IcerayPaths, ScenePopulationPathsKeepOnlyTheirRays) {
  auto sceneWith = [](const std::string& platePaths) {
    return "rays = 400000\n[sun]\nelevation = 20.0\n"
           "[[population]]\nname = \"columns\"\n[population.crystal]\nratio = 0.5\n"
           "[[population]]\nname = \"plates\"\n" + platePaths +
           "[population.crystal]\nratio = 5.0\n[population.orientation]\npreset = \"plate\"\ntilt = 1.0\n";
  };
  struct Run {
    std::vector<CensusRow> rows;
    std::string image;
  };
  auto run = [&](const std::string& platePaths, const std::vector<std::string>& extra) {
    ScratchDir dir;
    dir.write("s.toml", sceneWith(platePaths));
    std::vector<std::string> args = {"--scene", "s.toml", "--threads", "auto", "-q", "--chart", "none",
                                     "--image", "i.png", "--image-size", "256", "--paths-report", "c.csv"};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = blackbox::run(ICEHALO_ICERAY_BIN, dir, "", args);
    EXPECT_EQ(r.status, 0) << r.err;
    return Run{censusRows(dir.read("c.csv")), dir.read("i.png")};
  };
  auto raysOf = [](const std::vector<CensusRow>& rows, const std::string& population, const std::string& path) {
    long n = 0;
    for (const CensusRow& c : rows)
      if (c.population == population && (path.empty() || c.path == path)) n += c.rays;
    return n;
  };
  const std::string arcOnly = "paths = [\"1-3\"]\n";
  const Run all = run("", {}), arc = run(arcOnly, {});
  // Of the plates only the class of 1-3, all of its rays; the columns untouched.
  for (const CensusRow& c : arc.rows) {
    if (c.population == "plates") {
      EXPECT_EQ(c.path, "1-3");
    }
  }
  EXPECT_GT(raysOf(arc.rows, "plates", "1-3"), 1000);
  EXPECT_EQ(raysOf(arc.rows, "plates", "1-3"), raysOf(all.rows, "plates", "1-3"));
  EXPECT_GT(raysOf(all.rows, "plates", ""), raysOf(arc.rows, "plates", ""));
  EXPECT_EQ(raysOf(arc.rows, "columns", ""), raysOf(all.rows, "columns", ""));
  EXPECT_NE(arc.image, all.image);
  // Where the arcs are: the circumzenithal arc 70.5 degrees up keeps its light; the parhelion
  // (26.4 degrees of azimuth from the sun) loses the plates' 3-5; the 22-degree ring keeps the
  // columns' 3-5.
  const auto zenithArc = run(arcOnly, {"--region", "70.5,0,3"}).rows;
  ASSERT_FALSE(zenithArc.empty());
  EXPECT_EQ(zenithArc[0].path, "1-3");
  EXPECT_EQ(zenithArc[0].population, "plates");
  EXPECT_GT(zenithArc[0].rays, 100);
  EXPECT_GT(raysOf(run("", {"--region", "20,26.4,1"}).rows, "plates", "3-5"), 100);
  EXPECT_EQ(raysOf(run(arcOnly, {"--region", "20,26.4,1"}).rows, "plates", ""), 0);
  const long ring = raysOf(run("", {"--region", "20,0,22-23.5"}).rows, "columns", "3-5");
  EXPECT_GT(ring, 100);
  EXPECT_EQ(raysOf(run(arcOnly, {"--region", "20,0,22-23.5"}).rows, "columns", "3-5"), ring);
  // With --path 3-5 as well, no plate ray passes both; the columns keep their 3-5.
  const auto both = run(arcOnly, {"--path", "3-5"}).rows;
  EXPECT_EQ(raysOf(both, "plates", ""), 0);
  EXPECT_EQ(raysOf(both, "columns", ""), raysOf(all.rows, "columns", "3-5"));
  // A selection that keeps every path: the image of the run without the key, byte for byte.
  EXPECT_EQ(run("paths = [\"*\"]\n", {}).image, all.image);
}

// Bad path options end the run before anything is written, with one line and exit status 2.
TEST(IcerayPaths, BadOptionsAreRefused) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--path", "3-9"}, "--path: \"3-9\": 9 is not a face (1-8, 13-18, 23-28)"},
      {{"--path", "3--5"}, "--path: \"3--5\": a face number or '*' expected at \"-5\""},
      {{"--image-layer", "3-5"}, "--image-layer: \"3-5\" is not NAME=PATTERN"},
      {{"--paths-report", "c.txt"}, "--paths-report: \"c.txt\" ends neither in .csv nor in .json"},
      {{"--region", "20,0,5"}, "--region: needs --paths-report"},
      {{"--paths-report", "c.csv", "--region", "20,0"}, "--region: \"20,0\" is not ELEV,AZIM,RADIUS or ELEV,AZIM,INNER-OUTER (degrees)"},
      {{"--paths-top", "3"}, "--paths-top: needs --image-paths"},
      {{"--image-paths", "p.png", "--paths-top", "13"}, "--paths-top: \"13\" is not 1 to 12"},
      {{"--path", "discs:3-5"}, "iceray: --path: \"discs:3-5\": unknown population \"discs\""},
      {{"--image", "x.png", "--image-paths", "x.png"}, "--image and --image-paths name the same file x.png"},
      {{"--image", "a.png", "--image-layer", "a=3-5"}, "--image and --image-layer name the same file a.png"},
  };
  for (const auto& c : cases) {
    const PathRun r = runIceray(plates("100"), c.args);
    EXPECT_EQ(r.result.status, 2) << c.message;
    EXPECT_NE(r.result.err.find(c.message), std::string::npos) << r.result.err;
    EXPECT_EQ(r.files.count("iceray.ps"), 0u) << c.message;
  }
}

}  // namespace
