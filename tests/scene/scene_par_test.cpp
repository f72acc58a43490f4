// The parameter file as a scene and back: printed, read and applied, a parameter file's values come
// back bit for bit (those the run reads: the classes with a weight, every other line whole); the
// numbers' texts read back to the same float; a scene without a chart gets the view's area.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>

#include "iceray/iceray_fixture.h"
#include "iceray/params.h"
#include "iceray/scene/parscene.h"
#include "iceray/scene/sceneread.h"
#include "iceray/scene/tomltree.h"

namespace {

using icetest::IcerayFixture;
using icetest::ParFile;
using namespace iceray;

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// Reads the parameter file into a fresh program.
void readPar(IcerayFixture& f, const ParFile& par) {
  f.dir.write("iceray.par", par.text());
  readParameters(*f.p, "iceray.par");
}

void expectSameRun(const Program& a, const Program& b) {
  EXPECT_EQ(a.d.title1.view(), b.d.title1.view());
  EXPECT_EQ(a.d.title2.view(), b.d.title2.view());
  for (int k = 0; k < 11; ++k) {
    EXPECT_EQ(bits(a.d.wclass[k]) == bits(b.d.wclass[k]) || a.d.wclass[k] == 0.0f, true) << "class " << k + 1;
    if (!(a.d.wclass[k] > 0.0f)) continue;
    EXPECT_EQ(bits(a.s.shapes.hclass[k]), bits(b.s.shapes.hclass[k])) << "class " << k + 1;
    EXPECT_EQ(bits(a.d.ang1[k]), bits(b.d.ang1[k])) << "class " << k + 1;
    EXPECT_EQ(bits(a.d.ang2[k]), bits(b.d.ang2[k])) << "class " << k + 1;
    if (k >= 7) {
      EXPECT_EQ(bits(a.s.shapes.hvar1[k]), bits(b.s.shapes.hvar1[k])) << "class " << k + 1;
      EXPECT_EQ(bits(a.s.shapes.hvar3[k]), bits(b.s.shapes.hvar3[k])) << "class " << k + 1;
    }
  }
  // tau: a whole number of crystals comes back as that number (-0 as 0: the same run).
  EXPECT_EQ(a.d.tau, b.d.tau);
  EXPECT_EQ(bits(a.s.rayst.sunel), bits(b.s.rayst.sunel));
  EXPECT_EQ(a.d.nray, b.d.nray);
  EXPECT_EQ(a.s.projst.iproj == 0, b.s.projst.iproj == 0);  // every use tells 0 from the rest
  for (auto m : {&Viewst::umax, &Viewst::umin, &Viewst::vmax, &Viewst::vmin}) EXPECT_EQ(bits(a.s.viewst.*m), bits(b.s.viewst.*m));
  for (auto m : {&Projst::velev, &Projst::vazim, &Projst::vroll}) EXPECT_EQ(bits(a.s.projst.*m), bits(b.s.projst.*m));
  EXPECT_EQ(a.s.screen.ifgcol, b.s.screen.ifgcol);
  EXPECT_EQ(a.s.screen.ibgcol, b.s.screen.ibgcol);
  EXPECT_EQ(a.s.screen.icolmod, b.s.screen.icolmod);
  EXPECT_EQ(a.s.viewst.ihoriz, b.s.viewst.ihoriz);
  EXPECT_EQ(a.s.viewst.igrid, b.s.viewst.igrid);
  EXPECT_EQ(a.s.viewst.ips, b.s.viewst.ips);
  EXPECT_EQ(a.s.drawst.idraw, b.s.drawst.idraw);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(a.s.drawst.nrdraw[i], b.s.drawst.nrdraw[i]);
  EXPECT_EQ(a.s.rayst.iseed, b.s.rayst.iseed);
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
  IcerayFixture from;
  readPar(from, GetParam().par);
  const std::string text = scene::printScene(scene::sceneOfParameters(*from.p), "iceray.par");
  const scene::Scene sc = scene::readSceneToml(text, "printed.toml");
  IcerayFixture to;
  scene::applyScene(sc, *to.p, "printed.toml");
  expectSameRun(*from.p, *to.p);
  // And printed again, the same text.
  EXPECT_EQ(scene::printScene(scene::sceneOfParameters(*to.p), "iceray.par"), text);
}

INSTANTIATE_TEST_SUITE_P(Table, SceneOfParameters, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(SceneOfParameters, TitleNotUtf8IsRefused) {
  IcerayFixture f;
  ParFile par;
  par.title1 = "caf\xE9";
  readPar(f, par);
  EXPECT_THROW(scene::printScene(scene::sceneOfParameters(*f.p), "iceray.par"), std::invalid_argument);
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
