// Black-box runs of iceray's parallel run (--threads N): in every mode the outputs (console stream,
// iceray.ps, iceray.ray, the snapshots, the exit status) are the same file for N = 1, 2, 3 and 8;
// the parallel chart is the default run's halo, statistically; bad thread counts exit with 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "blackbox/run_outputs.h"
#include "blackbox/run_program.h"
#include "iceray/par_file.h"

namespace {

using blackbox::RunResult;
using blackbox::runOutputs;
using blackbox::ScratchDir;
using icetest::ParFile;

ParFile screen(ParFile par) {
  par.ips = "0";
  return par;
}

struct Mode {
  const char* name;
  ParFile par;
  const char* input;
  const char* mustShow;  // a file and a text it must hold, "file:text", to show the mode ran
};

std::vector<Mode> modes() {
  ParFile columns;  // randomly oriented columns, fixed count, PostScript
  columns.nray = "30000";
  ParFile layer = columns;
  layer.tau = "0.8";
  layer.wclass = "1 0 0 0 0 0 0 1 0 0 0";
  layer.hclass = "0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.8 0.5 0.5 0.5";
  layer.ang1 = "0 0 0 0 0 0 0 5 0 0 0";
  layer.nray = "20000";
  ParFile plain = screen(columns);
  plain.nray = "12000";
  plain.horizGrid = "1 1";
  ParFile classColours = screen(layer);
  classColours.icolmod = "1";
  ParFile waveColours = screen(columns);
  waveColours.icolmod = "2";
  waveColours.tau = "-2";
  waveColours.nray = "10000";
  ParFile analysis = screen(columns);
  analysis.nray = "10000";
  analysis.bounds = "1.3 -1.3 0.6 -0.6";
  ParFile drawings = screen(columns);
  drawings.idraw = "1";
  drawings.nray = "20000";
  drawings.nrdraw = "7 4000 4097 9000 12289 15000";  // across blocks of 4096; the sixth ends the run
  ParFile fewDrawings = drawings;
  fewDrawings.nray = "50";
  fewDrawings.nrdraw = "5 10 3 60 70 80";  // 3 is passed when 10 is drawn: two drawings, a full run
  return {
      {"columnsPostscript", columns, "", "stdout:20000"},
      {"layerPostscript", layer, "", "iceray.ps: M"},
      {"screenHistogram", plain, "0\n\n\n", "stdout:Number of events"},
      {"screenClassColoursSummary", classColours, "0\n\n\n", "stdout:mean number of Hits="},
      {"screenWaveColours", waveColours, "0\n\n\n", "iceray-2.png:PNG"},
      {"analysis", analysis, "1\n\n280 120\n360 200\n\n\n", "iceray.ray:   1"},
      {"drawings", drawings, "\n\n", "stdout:Stop - Program terminated."},
      {"fewDrawings", fewDrawings, "\n\n", "iceray-2.png:PNG"},
  };
}

void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }

class IcerayThreads : public testing::TestWithParam<Mode> {};

TEST_P(IcerayThreads, OutputsAreTheSameForEveryThreadCount) {
  const Mode& m = GetParam();
  const auto one = runOutputs(m.par, m.input, {"--threads", "1"});
  ASSERT_EQ(one.at("status"), "0") << one.at("stdout") << one.at("stderr");
  const std::string must = m.mustShow;
  const std::string file = must.substr(0, must.find(':')), text = must.substr(must.find(':') + 1);
  ASSERT_TRUE(one.count(file)) << file;
  EXPECT_NE(one.at(file).find(text), std::string::npos) << file << " lacks " << text;
  for (const char* n : {"2", "3", "8"}) {
    const auto other = runOutputs(m.par, m.input, {"--threads", n});
    ASSERT_EQ(other.size(), one.size()) << n << " threads";
    for (const auto& [name, content] : one) {
      ASSERT_TRUE(other.count(name)) << name << " missing with " << n << " threads";
      EXPECT_TRUE(other.at(name) == content) << name << " differs with " << n << " threads";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, IcerayThreads, testing::ValuesIn(modes()),
                         [](const testing::TestParamInfo<Mode>& i) { return std::string(i.param.name); });

TEST(IcerayThreads, AnalysisRecordsTheRaysOfItsFirstRun) {
  // The recording run repeats the blocks of the first run: every point of the first chart inside
  // the window is recorded, so the record count is the number of such points.
  ParFile par = screen(ParFile{});
  par.nray = "10000";
  par.bounds = "1.3 -1.3 0.6 -0.6";
  const auto out = runOutputs(par, "1\n\n280 120\n360 200\n\n\n", {"--threads", "3"});
  ASSERT_EQ(out.at("status"), "0") << out.at("stderr");
  const std::string& ray = out.at("iceray.ray");
  // Records start with " lfn loopnumber"; the 22 degree halo's top crosses the window.
  std::istringstream in(ray);
  std::string line;
  int records = 0, lastRay = 0;
  for (int i = 0; std::getline(in, line); ++i) {
    if (i < 3 || line.rfind("              ", 0) == 0) continue;
    std::istringstream f(line);
    int lfn = 0, loop1 = 0;
    f >> lfn >> loop1;
    EXPECT_EQ(lfn, ++records);
    EXPECT_GT(loop1, lastRay);
    lastRay = loop1;
  }
  EXPECT_GT(records, 20);
}

// Angles from the sun (degrees) of the dots of a PostScript chart whose view is centred on the sun
// (azimuthal equidistant: chart radius 1 = 90 degrees; the page scale is 95/vmax mm per unit).
std::vector<double> dotAngles(const std::string& ps, double vmax) {
  std::vector<double> a;
  std::istringstream in(ps);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 16 || line.compare(14, 2, " M") != 0) continue;
    const double py = std::stod(line.substr(0, 7)) - 10.0, px = std::stod(line.substr(7, 7)) - 13.5;
    const double u = (px - 135.0) / (95.0 / vmax), v = (95.0 - py) / (95.0 / vmax);
    a.push_back(90.0 * std::hypot(u, v));
  }
  return a;
}

// Inner edge of the 22 degree halo: the first 0.1 degree ring from 18 degrees on that holds more
// than half the dots of the fullest ring up to 25 degrees (the halo piles up at its inner edge over a
// background of about 3 per cent of that).
double innerEdge(const std::vector<double>& angles) {
  std::vector<int> ring(70, 0);
  for (double x : angles)
    if (x >= 18.0 && x < 25.0) ++ring[static_cast<std::size_t>((x - 18.0) * 10.0)];
  const int half = *std::max_element(ring.begin(), ring.end()) / 2;
  const auto k = std::find_if(ring.begin(), ring.end(), [&](int n) { return n > half; }) - ring.begin();
  return 18.0 + 0.1 * static_cast<double>(k);
}

// The parallel chart shows the default run's halo: as many dots within 3 per cent (two runs of 10^5
// rays differ by about 0.5 per cent), and the halo's inner edge in the same 0.1 degree ring or the
// next, at the minimum deviation of 60 degree prisms (23.41 degrees) less the sun's radius.
TEST(IcerayThreads, ParallelChartIsTheDefaultHaloStatistically) {
  ParFile par;
  par.nray = "100000";
  par.sunel = "20";
  par.view = "20 0 0";  // the sun at the chart's centre
  const auto seq = runOutputs(par, "", {});
  const auto parl = runOutputs(par, "", {"--threads", "3"});
  ASSERT_EQ(seq.at("status"), "0");
  ASSERT_EQ(parl.at("status"), "0");
  EXPECT_NE(seq.at("iceray.ps"), parl.at("iceray.ps")) << "the parallel run has streams of its own";
  const auto a = dotAngles(seq.at("iceray.ps"), 0.6), b = dotAngles(parl.at("iceray.ps"), 0.6);
  ASSERT_GT(a.size(), 50000u);
  EXPECT_NEAR(static_cast<double>(b.size()) / static_cast<double>(a.size()), 1.0, 0.03);
  EXPECT_NEAR(innerEdge(a), innerEdge(b), 0.11);
  EXPECT_NEAR(innerEdge(a), 23.3, 0.2);
}

// More workers than twice the usable cores only contend: the run takes twice the cores, says so,
// and its chart is that of every thread count.
TEST(IcerayThreads, ManyMoreThreadsThanCoresAreCutDownWithANote) {
  ParFile par;
  par.nray = "20000";
  ScratchDir many, one;
  many.write("iceray.par", par.text());
  one.write("iceray.par", par.text());
  const RunResult m = blackbox::run(ICEHALO_ICERAY_BIN, many, "", {"--threads", "1024"});
  const RunResult o = blackbox::run(ICEHALO_ICERAY_BIN, one, "", {"--threads", "1"});
  ASSERT_EQ(m.status, 0) << m.err;
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(m.err.rfind("iceray: --threads 1024: ", 0), 0u) << m.err;
  EXPECT_NE(m.err.find(" workers, twice the "), std::string::npos) << m.err;
  EXPECT_EQ(m.out, o.out);
  EXPECT_EQ(many.read("iceray.ps"), one.read("iceray.ps"));
}

TEST(IcerayThreads, BadThreadCountsExitWithTwo) {
  for (const char* n : {"-1", "x", ""}) {
    ScratchDir dir;
    dir.write("iceray.par", ParFile{}.text());
    const RunResult r = blackbox::run(ICEHALO_ICERAY_BIN, dir, "", {"--threads", n});
    EXPECT_EQ(r.status, 2) << "--threads '" << n << "'";
    EXPECT_FALSE(dir.exists("iceray.ps")) << n;
  }
}

}  // namespace
