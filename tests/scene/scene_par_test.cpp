// The parameter file as a scene and back: printed, read and applied, a parameter file's values come
// back bit for bit (those the run reads: the classes with a weight, every other line whole); the
// numbers' texts read back to the same float; a scene without a chart gets the view's area.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <memory>
#include <sstream>
#include <string>

#include "blackbox/run_program.h"
#include "iceray/par_file.h"
#include "iceray/runvalue/parfile.h"
#include "iceray/scene/parscene.h"
#include "iceray/scene/sceneread.h"
#include "iceray/scene/tomltree.h"

namespace {

using icetest::ParFile;
using namespace iceray;

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// The values a parameter file gives, as readParameters leaves them, and its titles.
struct Parameters {
  RunSpec runSpec;
  ParTitles titles;
};

std::unique_ptr<Parameters> readPar(const ParFile& par) {
  blackbox::ScratchDir dir;
  dir.write("iceray.par", par.text());
  std::istringstream in;
  std::ostringstream out, err;
  textio::TextIO io(in, out, err);
  auto p = std::make_unique<Parameters>();
  readParameters(io, p->runSpec, p->titles, (dir / "iceray.par").string());
  return p;
}

void expectSameRun(const Parameters& pa, const Parameters& pb) {
  const RunSpec& a = pa.runSpec;
  const RunSpec& b = pb.runSpec;
  EXPECT_EQ(pa.titles.title1.view(), pb.titles.title1.view());
  EXPECT_EQ(pa.titles.title2.view(), pb.titles.title2.view());
  const CrystalClasses &ca = a.crystals, &cb = b.crystals;
  for (int k = 0; k < kClasses; ++k) {
    EXPECT_EQ(bits(ca.wclass[k]) == bits(cb.wclass[k]) || ca.wclass[k] == 0.0f, true) << "class " << k + 1;
    if (!(ca.wclass[k] > 0.0f)) continue;
    EXPECT_EQ(bits(ca.hclass[k]), bits(cb.hclass[k])) << "class " << k + 1;
    EXPECT_EQ(bits(ca.ang1[k]), bits(cb.ang1[k])) << "class " << k + 1;
    EXPECT_EQ(bits(ca.ang2[k]), bits(cb.ang2[k])) << "class " << k + 1;
    if (k >= 7) {
      EXPECT_EQ(bits(ca.hvar1[k]), bits(cb.hvar1[k])) << "class " << k + 1;
      EXPECT_EQ(bits(ca.hvar3[k]), bits(cb.hvar3[k])) << "class " << k + 1;
    }
  }
  // tau: a whole number of crystals comes back as that number (-0 as 0: the same run).
  EXPECT_EQ(a.scattering.tau, b.scattering.tau);
  EXPECT_EQ(bits(a.light.sunel), bits(b.light.sunel));
  EXPECT_EQ(a.nray, b.nray);
  EXPECT_EQ(a.view.iproj == 0, b.view.iproj == 0);  // every use tells 0 from the rest
  for (auto m : {&View::umax, &View::umin, &View::vmax, &View::vmin, &View::velev, &View::vazim, &View::vroll})
    EXPECT_EQ(bits(a.view.*m), bits(b.view.*m));
  for (auto m : {&ChartSpec::ifgcol, &ChartSpec::ibgcol, &ChartSpec::icolmod, &ChartSpec::ihoriz, &ChartSpec::igrid,
                 &ChartSpec::ips, &ChartSpec::idraw})
    EXPECT_EQ(a.chart.*m, b.chart.*m);
  for (int i = 0; i < kDrawings; ++i) EXPECT_EQ(a.chart.nrdraw[i], b.chart.nrdraw[i]);
  EXPECT_EQ(a.iseed, b.iseed);
}

struct Case {
  const char* name;
  ParFile par;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> cases() {
  ParFile plain;
  ParFile mixed;
  mixed.title1 = "a \"quoted\" title \\ with\ta tab, and trailing blanks   ";
  mixed.title2 = "Über 22° – UTF-8";
  mixed.wclass = "0.1 0 0.3 1e-7 0 0 0 0.7 0 1.5e3 3";
  mixed.hclass = "0.123456789 7 0.001 1e6 1 1 1 99.99 1 3.3333333 0.7";
  mixed.ang1 = "-0 1 2.5 -3600 0 0 0 1e-30 0 17.3 0.1";
  mixed.ang2 = "0 0 0 30.000001 0 0 0 0 0 -5 1e3";
  mixed.hvar1 = "0 0 0 0 0 0 0 1.2317 0 999999 7";
  mixed.hvar3 = "0 0 0 0 0 0 0 2 0 3 1e6";
  mixed.tau = "-1.95";
  mixed.sunel = "-89.99999";
  mixed.nray = "2147483647";
  mixed.iproj = "7";
  mixed.bounds = "1e-30 -3e30 1e30 -1e-30";
  mixed.view = "12.3456 -170.1 0.3";
  mixed.ifgcol = "-3";
  mixed.ibgcol = "5";
  mixed.icolmod = "2";
  mixed.horizGrid = "2 1";
  mixed.ips = "0";
  mixed.idraw = "2";
  mixed.nrdraw = "-5 0 7 9 100000 2147483647";
  ParFile layer;
  layer.tau = "2.5";
  layer.iproj = "0";
  layer.title2 = "";
  ParFile none;
  none.tau = "0";
  ParFile minusZero;
  minusZero.tau = "-0";
  ParFile many;
  many.tau = "-199";
  many.wclass = "1 1 1 1 1 1 1 1 1 1 1";
  return {{"plain", plain}, {"mixed", mixed}, {"layer", layer}, {"noCrystal", none}, {"minusZero", minusZero}, {"allClasses", many}};
}

class SceneOfParameters : public testing::TestWithParam<Case> {};

TEST_P(SceneOfParameters, PrintedReadAndAppliedGivesTheSameValues) {
  const auto from = readPar(GetParam().par);
  const std::string text = scene::printScene(scene::sceneOfParameters(from->runSpec, from->titles), "iceray.par");
  const scene::Scene sc = scene::readSceneToml(text, "printed.toml");
  auto to = std::make_unique<Parameters>();
  scene::applyScene(sc, to->runSpec, to->titles, "printed.toml");
  expectSameRun(*from, *to);
  // And printed again, the same text.
  EXPECT_EQ(scene::printScene(scene::sceneOfParameters(to->runSpec, to->titles), "iceray.par"), text);
}

INSTANTIATE_TEST_SUITE_P(Table, SceneOfParameters, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(SceneOfParameters, TitleNotUtf8IsRefused) {
  ParFile par;
  par.title1 = "caf\xE9";
  const auto p = readPar(par);
  EXPECT_THROW(scene::printScene(scene::sceneOfParameters(p->runSpec, p->titles), "iceray.par"), std::invalid_argument);
}

// A class preset's paths are printed and read back as written.
TEST(SceneOfParameters, PrintsAPopulationsPaths) {
  const scene::Scene sc = scene::readSceneToml(
      "[sun]\nelevation = 20\n[[population]]\nname = \"plates\"\npaths = [\"1-3\", \"!3-*\"]\npreset = \"class\"\n"
      "class = 2\nratio = 5\n[[population]]\npreset = \"class\"\nclass = 1\nratio = 0.5\n",
      "s.toml");
  const std::string text = scene::printScene(sc, "s.toml");
  EXPECT_NE(text.find("\npaths = [\"1-3\", \"!3-*\"]"), std::string::npos) << text;
  EXPECT_EQ(text.find("\npaths = "), text.rfind("\npaths = ")) << text;  // the second population has none
  const scene::Scene back = scene::readSceneToml(text, "printed.toml");
  ASSERT_EQ(back.populations.size(), 2u);
  EXPECT_EQ(back.populations[0].paths, sc.populations[0].paths);
  EXPECT_TRUE(back.populations[1].paths.empty());
}

// Every float's text reads back through the TOML reader to the same float: random bit patterns and
// the hard cases of double rounding (values next to a midpoint between two floats).
TEST(SceneOfParameters, FloatTextsReadBackExactly) {
  std::mt19937 gen(12345);
  std::vector<float> values = {0.0f, -0.0f, 1.0f, 0.1f, 1.0E-45f, 3.4028235E38f, -1.17549435E-38f, 16777217.0f};
  while (values.size() < 200000) {
    const float v = std::bit_cast<float>(static_cast<std::uint32_t>(gen()));
    if (std::isfinite(v) && std::fabs(v) < 1.0E38f && std::fabs(v) > 1.0E-37f) values.push_back(v);
  }
  // One document of them all, read as the scene reader reads numbers (double, then single).
  std::string doc = "v = [";
  for (float v : values) doc += scene::floatText(v) + ",\n";
  doc += "]\n";
  const scene::Node tree = scene::parseTomlTree(doc, "floats.toml");
  const auto& items = tree.members.at(0).node().items;
  ASSERT_EQ(items.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i)
    ASSERT_EQ(bits(static_cast<float>(items[i].asNumber())), bits(values[i])) << scene::floatText(values[i]);
}

TEST(SceneOfParameters, AreaFromTheField) {
  scene::Scene sc;
  sc.view.field = 90.0f;
  EXPECT_EQ(scene::chartArea(sc), (std::array<float, 4>{2.0f / 3.0f, -2.0f / 3.0f, 0.5f, -0.5f}));
  sc.view.projection = "gnomonic";
  const auto g = scene::chartArea(sc);
  EXPECT_NEAR(g[2], 1.0f, 1e-6f);  // tan 45 degrees: the gnomonic chart's radius 1
  EXPECT_EQ(scene::chartProjection(sc), 0);
  sc.view.projection = "stereographic";
  EXPECT_EQ(scene::chartProjection(sc), 1);
}

}  // namespace
