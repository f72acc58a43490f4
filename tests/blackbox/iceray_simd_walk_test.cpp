// The SIMD walk of scenes (--walk, iceray/engine/packetrun.h) seen from outside: every dispatch path and
// every thread count writes the same files, and its halos are the scalar walk's (edges at the same
// angles, the same light within a few per cent, the same shares of the ray paths).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "blackbox/run_outputs.h"
#include "blackbox/run_program.h"
#include "iceray/crystal/simd/dispatch.h"
#include "render/png_read.h"

namespace {

using blackbox::RunResult;
using blackbox::ScratchDir;

// Two populations (pyramids with a drawn cap, randomly oriented; plates with a Gaussian tilt) in
// sunlight of the solar spectrum, a sun disc: every part of the packet walk's start.
const char* kRichScene = R"(rays = 30000
[sun]
elevation = 25.0
[light]
spectrum = "solar"
[[population]]
[population.crystal]
shape = "pyramid"
ratio = 0.8
caps = [{ law = "uniform", min = 0.2, max = 0.8 }, 1.0]
[population.orientation]
preset = "random"
[[population]]
weight = 0.5
[population.crystal]
shape = "prism"
ratio = 4.0
[population.orientation]
preset = "plate"
tilt = 2.0
)";

// Everything a run of the scene with an image and these options leaves behind.
std::map<std::string, std::string> outputs(const std::string& scene, const std::vector<std::string>& args) {
  std::vector<std::string> all{"--scene", "scene.toml", "--image", "sky.png", "--image-size", "200"};
  all.insert(all.end(), args.begin(), args.end());
  return blackbox::runOutputsWith({{"scene.toml", scene}}, "", all);
}

void expectSameOutputs(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b,
                       const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (const auto& [name, text] : a) {
    const auto it = b.find(name);
    ASSERT_NE(it, b.end()) << what << ": " << name;
    EXPECT_TRUE(text == it->second) << what << ": " << name << " differs";
  }
}

TEST(SimdWalk, EveryPathAndThreadCountWritesTheSameFiles) {
  using iceray::simd::SimdPath;
  const bool avx2 = iceray::simd::SimdPathAvailable(SimdPath::Avx2);
  // The parallel run: the same files for every path and thread count.
  const auto ref = outputs(kRichScene, {"--walk", "simd-scalar", "--threads", "1"});
  ASSERT_EQ(ref.at("status"), "0") << ref.at("stderr");
  ASSERT_GT(ref.at("sky.png").size(), 1000u);
  expectSameOutputs(ref, outputs(kRichScene, {"--walk", "simd-sse2", "--threads", "3"}), "sse2, 3 threads");
  if (avx2) expectSameOutputs(ref, outputs(kRichScene, {"--walk", "simd-avx2", "--threads", "8"}), "avx2, 8 threads");
  expectSameOutputs(ref, outputs(kRichScene, {"--threads", "2"}), "the default path, 2 threads");
  // The physical polarisation model with its Stokes cube: the same on every path too.
  const std::vector<std::string> physical{"--polarisation", "physical", "--stokes", "sky.fits"};
  auto with = [&physical](std::vector<std::string> a) {
    a.insert(a.end(), physical.begin(), physical.end());
    return a;
  };
  const auto phys = outputs(kRichScene, with({"--walk", "simd-scalar", "--threads", "1"}));
  ASSERT_EQ(phys.at("status"), "0") << phys.at("stderr");
  expectSameOutputs(phys, outputs(kRichScene, with({"--walk", "simd-sse2", "--threads", "4"})), "physical, sse2");
  if (avx2) expectSameOutputs(phys, outputs(kRichScene, with({"--walk", "simd-avx2", "--threads", "2"})), "physical, avx2");
  // The sequential run (one stream for the run): the same files on every path.
  const auto seq = outputs(kRichScene, {"--walk", "simd-scalar"});
  expectSameOutputs(seq, outputs(kRichScene, {"--walk", "simd-sse2"}), "sequential, sse2");
  if (avx2) expectSameOutputs(seq, outputs(kRichScene, {"--walk", "simd-avx2"}), "sequential, avx2");
  // And the scalar walk is another walk.
  EXPECT_NE(outputs(kRichScene, {"--walk", "scalar", "--threads", "1"}).at("sky.png"), ref.at("sky.png"));
}

// --chart none spares the rays' chart points (the films decide their pixels from an estimate, the
// chart only counts its dots): every other file is the charted run's, on every path, for every
// thread count and in both walks, in the chart's two projections; and a view that no ray reaches
// gets the note of an empty chart as with the chart.
TEST(SimdWalk, ChartNoneWritesTheOtherFilesOfTheChartedRun) {
  using iceray::simd::SimdPath;
  const bool avx2 = iceray::simd::SimdPathAvailable(SimdPath::Avx2);
  const std::string rich = kRichScene;
  const struct {
    std::string what, scene;
    bool empty;  // no ray reaches the view
  } cases[] = {
      {"equidistant", rich, false},
      {"gnomonic", rich + "[view]\nprojection = \"gnomonic\"\nfield = 100\nroll = 15\n", false},
      {"away from the light", rich + "[view]\nelevation = -30\nazimuth = 150\nfield = 0.5\n", true},
  };
  auto withoutChart = [](std::map<std::string, std::string> files) {
    EXPECT_EQ(files.erase("iceray.ps"), 1u);
    return files;
  };
  for (const auto& [what, text, empty] : cases) {
    const auto ref = withoutChart(outputs(text, {"--walk", "simd-scalar", "--threads", "1"}));
    ASSERT_EQ(ref.at("status"), "0") << ref.at("stderr");
    if (empty) {
      EXPECT_NE(ref.at("stderr").find("none of the"), std::string::npos) << ref.at("stderr");
    } else {
      ASSERT_GT(ref.at("sky.png").size(), 1000u) << what;
    }
    auto chartless = [](std::vector<std::string> a) {
      a.insert(a.end(), {"--chart", "none"});
      return a;
    };
    expectSameOutputs(ref, outputs(text, chartless({"--walk", "simd-scalar", "--threads", "1"})), what + ", simd-scalar");
    expectSameOutputs(ref, outputs(text, chartless({"--walk", "simd-sse2", "--threads", "3"})), what + ", sse2, 3 threads");
    if (avx2) expectSameOutputs(ref, outputs(text, chartless({"--walk", "simd-avx2", "--threads", "8"})), what + ", avx2");
    expectSameOutputs(withoutChart(outputs(text, {"--walk", "simd-sse2"})), outputs(text, chartless({"--walk", "simd-sse2"})),
                      what + ", sequential");
    expectSameOutputs(withoutChart(outputs(text, {"--walk", "scalar", "--threads", "2"})),
                      outputs(text, chartless({"--walk", "scalar", "--threads", "2"})), what + ", scalar walk");
  }
}

TEST(SimdWalk, BirefringentIceOnEveryPath) {
  // --birefringence: the packet walk traces the run (no note that the scalar walk does), with the
  // same files on every path and thread count; the scalar walk runs it too, as another walk.
  using iceray::simd::SimdPath;
  const std::vector<std::string> biref{"--birefringence", "--stokes", "sky.fits"};
  auto with = [&biref](std::vector<std::string> a) {
    a.insert(a.end(), biref.begin(), biref.end());
    return a;
  };
  const auto ref = outputs(kRichScene, with({"--walk", "simd", "--threads", "1"}));
  ASSERT_EQ(ref.at("status"), "0") << ref.at("stderr");
  EXPECT_EQ(ref.at("stderr").find("scalar walk"), std::string::npos) << ref.at("stderr");
  ASSERT_GT(ref.at("sky.fits").size(), 1000u);
  expectSameOutputs(ref, outputs(kRichScene, with({"--walk", "simd-scalar", "--threads", "4"})), "simd-scalar, 4 threads");
  expectSameOutputs(ref, outputs(kRichScene, with({"--walk", "simd-sse2", "--threads", "1"})), "sse2, 1 thread");
  if (iceray::simd::SimdPathAvailable(SimdPath::Avx2))
    expectSameOutputs(ref, outputs(kRichScene, with({"--walk", "simd-avx2", "--threads", "4"})), "avx2, 4 threads");
  const auto scalar = outputs(kRichScene, with({"--walk", "scalar", "--threads", "1"}));
  ASSERT_EQ(scalar.at("status"), "0") << scalar.at("stderr");
  EXPECT_NE(scalar.at("sky.fits"), ref.at("sky.fits"));
}

TEST(SimdWalk, ARunItCannotTraceKeepsTheScalarWalk) {
  // A population of the parameter file's classes: the scalar walk traces the run, and says so when
  // asked for the packet walk.
  const std::string withClass = std::string(kRichScene) + "[[population]]\nweight = 0.5\npreset = \"class\"\nclass = 2\nratio = 4.0\nang1 = 1.0\n";
  const auto asked = outputs(withClass, {"--walk", "simd", "--threads", "2"});
  EXPECT_EQ(asked.at("status"), "0") << asked.at("stderr");
  EXPECT_NE(asked.at("stderr").find("--walk: the scalar walk traces this run (a population is one of the parameter "
                                    "file's classes)"),
            std::string::npos)
      << asked.at("stderr");
  const auto scalar = outputs(withClass, {"--walk", "scalar", "--threads", "2"});
  EXPECT_EQ(asked.at("sky.png"), scalar.at("sky.png"));
  // A bad value is a bad command line.
  const auto bad = outputs(kRichScene, {"--walk", "avx512"});
  EXPECT_EQ(bad.at("status"), "2");
}

TEST(SimdWalk, RaysOfSeveralCrystalsTheSameOnEveryPath) {
  // Two crystals a ray, and a layer of optical thickness 0.5: the packet walk traces the run (no
  // note that the scalar walk does), with the same files (the image, the census of the paths over
  // both crystals, the Stokes cube of the physical model) on every path and thread count.
  using iceray::simd::SimdPath;
  const bool avx2 = iceray::simd::SimdPathAvailable(SimdPath::Avx2);
  const std::vector<std::string> census{"--paths-report", "census.csv"};
  const std::vector<std::string> physical{"--polarisation", "physical", "--stokes", "sky.fits"};
  for (const char* scattering : {"[scattering]\ncrystals = 2\n", "[scattering]\ntau = 0.5\n"}) {
    for (const auto* extra : {&census, &physical}) {
      SCOPED_TRACE(std::string(scattering) + (extra == &census ? "census" : "physical"));
      const std::string scene = std::string(kRichScene) + scattering;
      auto with = [extra](std::vector<std::string> a) {
        a.insert(a.end(), extra->begin(), extra->end());
        return a;
      };
      const auto ref = outputs(scene, with({"--walk", "simd-scalar", "--threads", "1"}));
      ASSERT_EQ(ref.at("status"), "0") << ref.at("stderr");
      EXPECT_EQ(ref.at("stderr").find("scalar walk traces"), std::string::npos) << ref.at("stderr");
      ASSERT_GT(ref.at("sky.png").size(), 1000u);
      expectSameOutputs(ref, outputs(scene, with({"--walk", "simd-sse2", "--threads", "3"})), "sse2, 3 threads");
      if (avx2) expectSameOutputs(ref, outputs(scene, with({"--walk", "simd-avx2", "--threads", "3"})), "avx2, 3 threads");
      if (avx2) expectSameOutputs(ref, outputs(scene, with({"--walk", "simd-avx2", "--threads", "1"})), "avx2, 1 thread");
      expectSameOutputs(ref, outputs(scene, with({"--walk", "simd-scalar", "--threads", "3"})), "simd-scalar, 3 threads");
      EXPECT_NE(outputs(scene, with({"--walk", "scalar", "--threads", "1"})).at("sky.png"), ref.at("sky.png"));
    }
  }
}

// The census rows of a --paths-report CSV: path (with its population) -> rays.
std::map<std::string, double> censusRays(const std::string& csv) {
  std::map<std::string, double> rows;
  std::size_t at = csv.find('\n');  // past the header
  while (at != std::string::npos && at + 1 < csv.size()) {
    const std::size_t end = csv.find('\n', at + 1);
    const std::string line = csv.substr(at + 1, end - at - 1);
    std::vector<std::string> cells;
    for (std::size_t from = 0;;) {
      const std::size_t comma = line.find(',', from);
      cells.push_back(line.substr(from, comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    if (cells.size() > 3) rows[cells[1] + "/" + cells[2]] = std::stod(cells[3]);
    at = end;
  }
  return rows;
}

TEST(SimdWalk, RayPathsAreTheScalarWalksAndTheSameOnEveryPath) {
  // The path options trace with the packet walk: a filter, a layer, the image by path and the
  // census give the same files on every dispatch path and thread count.
  const std::vector<std::string> paths{"--path", "!3-6", "--image-layer", "ring=3-5", "--image-paths", "paths.png",
                                       "--paths-report", "census.csv"};
  auto with = [&paths](std::vector<std::string> a) {
    a.insert(a.end(), paths.begin(), paths.end());
    return a;
  };
  const auto ref = outputs(kRichScene, with({"--walk", "simd-scalar", "--threads", "1"}));
  ASSERT_EQ(ref.at("status"), "0") << ref.at("stderr");
  EXPECT_EQ(ref.at("stderr").find("scalar walk traces"), std::string::npos) << ref.at("stderr");
  ASSERT_GT(ref.at("census.csv").size(), 100u);
  expectSameOutputs(ref, outputs(kRichScene, with({"--walk", "simd-sse2", "--threads", "3"})), "paths, sse2");
  if (iceray::simd::SimdPathAvailable(iceray::simd::SimdPath::Avx2))
    expectSameOutputs(ref, outputs(kRichScene, with({"--walk", "simd-avx2", "--threads", "8"})), "paths, avx2");

  // The census of the 22 degree halo's ring (columns, sun at 20 degrees) by both walks: every class
  // of more than 200 rays has the same share within four standard deviations of the difference.
  const char* columns = "rays = 300000\n[sun]\nelevation = 20.0\n[light]\nindex = 1.31\n[[population]]\n"
                        "[population.crystal]\nshape = \"prism\"\nratio = 0.5\n[population.orientation]\n"
                        "preset = \"random\"\n";
  std::map<std::string, double> census[2];
  double total[2] = {0, 0};
  const char* walks[2] = {"scalar", "simd"};
  for (int k = 0; k < 2; ++k) {
    const auto out = blackbox::runOutputsWith({{"scene.toml", columns}}, "",
                                              {"--scene", "scene.toml", "--walk", walks[k], "--threads", "4", "--chart",
                                               "none", "--paths-report", "census.csv", "--region", "20,0,21.5-23.5"});
    ASSERT_EQ(out.at("status"), "0") << out.at("stderr");
    census[k] = censusRays(out.at("census.csv"));
    for (const auto& [path, rays] : census[k]) total[k] += rays;
  }
  ASSERT_GT(total[0], 10000);
  EXPECT_NEAR(total[1] / total[0], 1.0, 0.05);
  int compared = 0;
  for (const auto& [path, rays] : census[0]) {
    if (rays < 200) continue;
    const double a = rays / total[0], b = census[1][path] / total[1];
    const double sd = std::sqrt(a * (1 - a) / total[0] + b * (1 - b) / total[1]);
    EXPECT_NEAR(b, a, 4 * sd + 1e-4) << path;
    ++compared;
  }
  EXPECT_GE(compared, 3);
  EXPECT_GT(census[1]["3-5/population1"] / total[1], 0.9);
}

// Radiance against the angle from the sun (the view centred on it, equidistant, `field` degrees
// across 600 pixels: 0.1 degree a pixel by default), in rings a pixel wide, from a linear image.
struct Profile {
  double step = 0.1;         // degrees a ring
  std::vector<double> ring;  // mean radiance (rays per steradian) per ring
  std::vector<double> sum;   // the radiance summed over each ring's pixels
  double total = 0;          // the sum of the radiance beyond half a degree from the sun
  // The radiance summed over the rings from a to b degrees.
  double light(double a, double b) const {
    double l = 0;
    for (auto k = static_cast<std::size_t>(a / step); k < sum.size() && k < static_cast<std::size_t>(b / step); ++k) l += sum[k];
    return l;
  }
  // The mean radiance of the rings from a to b degrees.
  double mean(double a, double b) const {
    double m = 0;
    int n = 0;
    for (auto k = static_cast<std::size_t>(a / step); k < ring.size() && k < static_cast<std::size_t>(b / step); ++k) m += ring[k], ++n;
    return n > 0 ? m / n : 0;
  }
};
Profile profileOf(const std::string& walk, const char* populations, int rays, double field = 60.0,
                  const std::vector<std::string>& extra = {}) {
  ScratchDir dir;
  char scene[1024];
  std::snprintf(scene, sizeof scene,
                "rays = %d\n[sun]\nelevation = 20.0\ndiameter = 0.0\n[light]\nindex = 1.31\n%s"
                "[view]\nprojection = \"equidistant\"\nfield = %.1f\n",
                rays, populations, field);
  dir.write("scene.toml", scene);
  std::vector<std::string> args{"--scene",      "scene.toml", "--walk",       walk,     "--threads", "8",
                                "--image-linear", "sky16.png", "--image-size", "600x600"};
  args.insert(args.end(), extra.begin(), extra.end());
  const RunResult r = blackbox::run(ICEHALO_ICERAY_BIN, dir, "", args);
  EXPECT_EQ(r.status, 0) << r.err;
  icetest::Png16 img;
  EXPECT_TRUE(icetest::readPng16((dir / "sky16.png").string(), img));
  const double scale = icetest::readPngFullScale(dir / "sky16.png") / 65535.0;
  Profile p;
  p.step = field / 600.0;
  p.ring.assign(300, 0.0);
  p.sum.assign(300, 0.0);
  std::vector<int> count(300, 0);
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const double v = img.at(x, y, 1) * scale;
      const double r = std::hypot(x + 0.5 - img.width / 2.0, y + 0.5 - img.height / 2.0);
      // The sun's own direction holds the rays through parallel faces; how near to it their
      // rounding puts them (the chart leaves out the view axis) is not the walks' physics.
      if (r >= 5.0) p.total += v;
      const auto k = static_cast<std::size_t>(r);
      if (k < p.ring.size()) p.ring[k] += v, p.sum[k] += v, ++count[k];
    }
  }
  for (std::size_t k = 0; k < p.ring.size(); ++k) p.ring[k] /= count[k] > 0 ? count[k] : 1;
  return p;
}

// The first ring from `from` degrees on above half the largest beyond it.
double innerEdge(const Profile& p, double from) {
  const auto k0 = static_cast<std::size_t>(from / p.step);
  double peak = 0;
  for (std::size_t k = k0; k < p.ring.size(); ++k) peak = std::max(peak, p.ring[k]);
  for (std::size_t k = k0; k < p.ring.size(); ++k)
    if (p.ring[k] > peak / 2.0) return (static_cast<double>(k) + 0.5) * p.step;
  return 0;
}

TEST(SimdWalk, HalosMatchTheScalarWalk) {
  // Randomly oriented columns: the 22 degree halo's inner edge at 21.84 degrees for n = 1.31. Both
  // walks put it in the same 0.1 degree ring (give or take one) and send the same light into the
  // view (within 2 %: 400000 rays, some 10^5 of them in view).
  const char* columns =
      "[[population]]\n[population.crystal]\nshape = \"prism\"\nratio = 0.5\n[population.orientation]\n"
      "preset = \"random\"\n";
  const Profile scalar = profileOf("scalar", columns, 400000);
  const Profile simd = profileOf("simd", columns, 400000);
  const double e1 = innerEdge(scalar, 15.0), e2 = innerEdge(simd, 15.0);
  EXPECT_NEAR(e1, 21.85, 0.25);
  EXPECT_NEAR(e2, e1, 0.15);
  EXPECT_NEAR(simd.total / scalar.total, 1.0, 0.02);
  std::printf("columns: inner edge %.2f (scalar walk) %.2f (simd), light %.4f of the scalar walk's\n", e1, e2,
              simd.total / scalar.total);
  // Plates, 1 degree tilt: the parhelia's inner edge beside the sun; the same in both walks.
  const char* plates =
      "[[population]]\n[population.crystal]\nshape = \"prism\"\nratio = 5.0\n[population.orientation]\n"
      "preset = \"plate\"\ntilt = 1.0\n";
  const Profile ps = profileOf("scalar", plates, 400000), pv = profileOf("simd", plates, 400000);
  EXPECT_NEAR(innerEdge(pv, 15.0), innerEdge(ps, 15.0), 0.15);
  EXPECT_NEAR(pv.total / ps.total, 1.0, 0.03);
  std::printf("plates: inner edge %.2f (scalar walk) %.2f (simd), light %.4f of the scalar walk's\n", innerEdge(ps, 15.0),
              innerEdge(pv, 15.0), pv.total / ps.total);
}


// The summary line of a layer run on the screen: mean hits, transmitted and reflected shares.
struct LayerSummary {
  double hits = -1, transmitted = -1, reflected = -1;
};
LayerSummary layerSummary(const std::string& walk, int rays) {
  ScratchDir dir;
  char scene[512];
  std::snprintf(scene, sizeof scene,
                "rays = %d\n[sun]\nelevation = 30.0\n[light]\nindex = 1.31\n[[population]]\n[population.crystal]\n"
                "shape = \"prism\"\nratio = 0.5\n[population.orientation]\npreset = \"random\"\n[scattering]\ntau = 0.5\n"
                "[chart]\npostscript = false\n",
                rays);
  dir.write("scene.toml", scene);
  // Answer 0, Enter after the title screen, Enter at the end.
  const RunResult r =
      blackbox::run(ICEHALO_ICERAY_BIN, dir, "0\n\n\n", {"--scene", "scene.toml", "--walk", walk, "--threads", "8"});
  EXPECT_EQ(r.status, 0) << r.err;
  LayerSummary s;
  const std::size_t at = r.out.find("mean number of Hits=");
  EXPECT_NE(at, std::string::npos) << r.out;
  if (at != std::string::npos)
    std::sscanf(r.out.c_str() + at, "mean number of Hits=%lf transmitted = %lf reflected = %lf", &s.hits, &s.transmitted,
                &s.reflected);
  return s;
}

TEST(SimdWalk, RaysOfSeveralCrystalsMatchTheScalarWalk) {
  // Randomly oriented columns, two crystals a ray: the 22 degree halo (21.5 to 24 degrees, some 10^5
  // rays of 400000) and the ring near 44 degrees of the rays refracted by 60 degree wedges in both
  // crystals (`--path 3-5>3-5`, 43 to 48 degrees, some 5000 rays) hold the same light in both walks,
  // within 3 % and 8 %.
  const char* columns =
      "[[population]]\n[population.crystal]\nshape = \"prism\"\nratio = 0.5\n[population.orientation]\n"
      "preset = \"random\"\n[scattering]\ncrystals = 2\n";
  const std::vector<std::string> twice{"--path", "3-5>3-5"};
  const Profile all[2] = {profileOf("scalar", columns, 400000, 110.0), profileOf("simd", columns, 400000, 110.0)};
  const Profile ring[2] = {profileOf("scalar", columns, 400000, 110.0, twice),
                           profileOf("simd", columns, 400000, 110.0, twice)};
  const double h22[2] = {all[0].light(21.5, 24.0), all[1].light(21.5, 24.0)};
  const double h44[2] = {ring[0].light(43.0, 48.0), ring[1].light(43.0, 48.0)};
  std::printf("two crystals: 22 degree halo %.4f, 44 degree ring %.4f, their ratio %.4f of the scalar walk's\n",
              h22[1] / h22[0], h44[1] / h44[0], (h44[1] / h22[1]) / (h44[0] / h22[0]));
  EXPECT_NEAR(h22[1] / h22[0], 1.0, 0.03);
  EXPECT_NEAR(h44[1] / h44[0], 1.0, 0.08);
  EXPECT_NEAR((h44[1] / h22[1]) / (h44[0] / h22[0]), 1.0, 0.08);
  // The ring is there: brighter from 43 to 48 degrees than from 36 to 40.
  EXPECT_GT(ring[1].mean(43.0, 48.0), 1.2 * ring[1].mean(36.0, 40.0));

  // The census of both crystals' paths: the share of the rays refracted 3-5 in both crystals (some
  // 8 % of them) within four standard deviations of the difference.
  const char* scene = "rays = 200000\n[sun]\nelevation = 20.0\n[light]\nindex = 1.31\n[[population]]\n"
                      "[population.crystal]\nshape = \"prism\"\nratio = 0.5\n[population.orientation]\n"
                      "preset = \"random\"\n[scattering]\ncrystals = 2\n";
  double share[2] = {0, 0}, total[2] = {0, 0};
  const char* walks[2] = {"scalar", "simd"};
  for (int k = 0; k < 2; ++k) {
    const auto out = blackbox::runOutputsWith({{"scene.toml", scene}}, "",
                                              {"--scene", "scene.toml", "--walk", walks[k], "--threads", "4", "--chart",
                                               "none", "--paths-report", "census.csv"});
    ASSERT_EQ(out.at("status"), "0") << out.at("stderr");
    const auto rows = censusRays(out.at("census.csv"));
    for (const auto& [path, rays] : rows) total[k] += rays;
    ASSERT_GT(total[k], 100000);
    share[k] = rows.count("3-5>3-5/population1>population1") != 0 ? rows.at("3-5>3-5/population1>population1") / total[k] : 0;
  }
  EXPECT_GT(share[0], 0.05);
  const double sd = std::sqrt(share[0] * (1 - share[0]) / total[0] + share[1] * (1 - share[1]) / total[1]);
  EXPECT_NEAR(share[1], share[0], 4 * sd);

  // A layer of optical thickness 0.5: the shares of the rays that leave it above (reflected) and
  // below without a crystal (transmitted), and the mean crystals a ray meets, within noise (200000 rays: a share's standard
  // deviation below 0.0012, the mean's some 0.002; the line prints three and four decimals).
  const LayerSummary a = layerSummary("scalar", 200000), b = layerSummary("simd", 200000);
  std::printf("layer: hits %.2f %.2f, transmitted %.4f %.4f, reflected %.3f %.3f (scalar walk, simd)\n", a.hits, b.hits,
              a.transmitted, b.transmitted, a.reflected, b.reflected);
  ASSERT_GT(a.reflected, 0.01);
  EXPECT_NEAR(b.reflected, a.reflected, 0.006);
  EXPECT_NEAR(b.transmitted, a.transmitted, 0.006);
  EXPECT_NEAR(b.hits, a.hits, 0.015);
}

}  // namespace
