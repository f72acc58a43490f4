// Reading iceray.par and the quantities derived from it.
#include <gtest/gtest.h>

#include "iceray/iceray_fixture.h"
#include "iceray/app/driver.h"

namespace {

using icetest::IcerayFixture;
using icetest::ParFile;

void readPar(IcerayFixture& f, const std::string& text) {
  f.dir.write("iceray.par", text);
  iceray::readParameters(*f.p);
}

TEST(Params, ReadsEveryGroupInOrder) {
  IcerayFixture f;
  ParFile par;
  par.wclass = "1 2 3 4 5 6 7 8 9 10 11";
  par.tau = "2.5";
  par.sunel = "22";
  par.nray = "12345";
  par.iproj = "0";
  par.bounds = "1 -2 3 -4";
  par.view = "5 6 7";
  par.ifgcol = "0";
  par.ibgcol = "1";
  par.icolmod = "2";
  par.horizGrid = "1 0";
  par.ips = "0";
  par.idraw = "1";
  par.nrdraw = "3 5 7 9 11 13";
  readPar(f, par.text());
  const auto& s = f.p->s;
  const auto& d = f.p->d;
  EXPECT_EQ(f.p->runSpec.crystals.wclass[10], 11.0f);
  EXPECT_EQ(f.p->runSpec.scattering.tau, 2.5f);
  EXPECT_EQ(s.rayst.sunel, 22.0f);
  EXPECT_EQ(f.p->runSpec.nray, 12345);
  EXPECT_EQ(s.projst.iproj, 0);
  EXPECT_EQ(s.viewst.umax, 1.0f);
  EXPECT_EQ(s.viewst.umin, -2.0f);
  EXPECT_EQ(s.viewst.vmax, 3.0f);
  EXPECT_EQ(s.viewst.vmin, -4.0f);
  EXPECT_EQ(s.projst.vroll, 7.0f);
  EXPECT_EQ(s.screen.ibgcol, 1);
  EXPECT_EQ(s.screen.icolmod, 2);
  EXPECT_EQ(s.viewst.ihoriz, 1);
  EXPECT_EQ(s.viewst.igrid, 0);
  EXPECT_EQ(s.drawst.idraw, 1);
  EXPECT_EQ(s.drawst.nrdraw[5], 13);
  EXPECT_EQ(d.title1.trimmed(), "first title");
}

TEST(Params, GroupSplitOverTwoLinesAndExtraValuesIgnored) {
  IcerayFixture f;
  ParFile par;
  par.wclass = "1 2 3 4 5 6\n7 8 9 10 11 99 99";
  // The eleven weights take two lines; the next group starts on the line after them.
  readPar(f, par.text());
  EXPECT_EQ(f.p->runSpec.crystals.wclass[6], 7.0f);
  EXPECT_EQ(f.p->runSpec.crystals.wclass[10], 11.0f);
  EXPECT_EQ(f.p->s.shapes.hclass[0], 0.5f);
  EXPECT_EQ(f.p->s.drawst.nrdraw[0], 1);
}

TEST(Params, TitlesAreCutAt80AndJoinedWithOneBlank) {
  IcerayFixture f;
  ParFile par;
  par.title1 = "  halo   ";
  par.title2 = std::string(85, 'x');
  readPar(f, par.text());
  iceray::deriveParameters(*f.p);
  const auto& d = f.p->d;
  EXPECT_EQ(d.title2.view(), std::string(80, 'x'));
  EXPECT_EQ(d.title.view().substr(0, 87), "  halo " + std::string(80, 'x'));
  EXPECT_EQ(d.title.trimmedLength(), 7u + 80u);
}

TEST(Params, BlankFirstTitleStartsWithOneBlank) {
  IcerayFixture f;
  ParFile par;
  par.title1 = "";
  par.title2 = "second";
  readPar(f, par.text());
  iceray::deriveParameters(*f.p);
  EXPECT_EQ(f.p->d.title.trimmed(), " second");
}

TEST(Params, WeightsAreNormalisedAndCumulated) {
  IcerayFixture f;
  ParFile par;
  par.wclass = "1 0 3 0 0 0 0 0 0 0 0";
  readPar(f, par.text());
  iceray::deriveParameters(*f.p);
  iceray::buildCumulativeWeights(f.p->runSpec.crystals);
  EXPECT_FLOAT_EQ(f.p->runSpec.crystals.wclass[0], 0.25f);
  EXPECT_FLOAT_EQ(f.p->runSpec.crystals.cumw[1], 0.25f);
  EXPECT_FLOAT_EQ(f.p->runSpec.crystals.cumw[10], 1.0f);
}

TEST(Params, PostScriptModeClearsRayPathDrawing) {
  IcerayFixture f;
  ParFile par;
  par.ips = "1";
  par.idraw = "1";
  readPar(f, par.text());
  iceray::deriveParameters(*f.p);
  EXPECT_EQ(f.p->s.drawst.idraw, 0);
}

}  // namespace
