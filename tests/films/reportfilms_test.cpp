// The films of the run's reports, tested on blocks: iceray.ray holds the recording pass's hits
// inside the analysis window, numbered in block order whatever the cut into blocks; the summary
// and the histogram are written at their times and left out when the run ends early.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "iceray/crystal/crystalclass.h"
#include "iceray/films/chart/chartpoint.h"
#include "iceray/films/chart/tracefilm.h"
#include "iceray/films/filmset.h"
#include "iceray/films/summary.h"
#include "iceray/iceray_fixture.h"

namespace {

using iceray::ChartMark;
using iceray::IcerayState;
using iceray::films::Film;
using iceray::films::FinishedRay;

// The recording pass of a screen chart of 640 x 480 looking at the sun, its analysis window the
// middle of the screen.
IcerayState recordingState() {
  IcerayState s;
  s.consts = iceray::startConstants();
  s.projst.iproj = 1;
  s.projst.cosve = s.projst.cosva = s.projst.cosvr = 1.0f;
  s.viewst.umin = -0.8f, s.viewst.umax = 0.8f, s.viewst.vmin = -0.6f, s.viewst.vmax = 0.6f;
  s.screen.ixmax = 640, s.screen.iymax = 480;
  s.viewst.ix1 = 220, s.viewst.ix2 = 420, s.viewst.iy1 = 140, s.viewst.iy2 = 340;
  s.viewst.ianal = iceray::Viewst::kRecording;
  return s;
}

// Finished rays spread over the view, ray i with i % 5 trace codes.
std::vector<IcerayState> rays(int n) {
  std::vector<IcerayState> out(static_cast<std::size_t>(n), recordingState());
  for (int i = 0; i < n; ++i) {
    IcerayState& s = out[static_cast<std::size_t>(i)];
    const double a = 0.6 * std::sin(0.37 * i), b = 0.5 * std::cos(0.53 * i);
    s.rayst.av3[0] = static_cast<float>(std::sin(a) * std::cos(b));
    s.rayst.av3[1] = static_cast<float>(std::cos(a) * std::cos(b));
    s.rayst.av3[2] = static_cast<float>(std::sin(b));
    s.crystst.loop1 = i + 1;
    s.tracest.itrace = i % 5;
    for (int k = 0; k < i % 5; ++k) s.tracest.trace[k] = 100 * (k + 1) + i % 100;
  }
  return out;
}

bool projected(IcerayState& s) { return iceray::projectDirection(s, s.rayst.av3); }

// iceray.ray of the rays cut into blocks of the given sizes (the rest in a last block).
std::string traceFile(std::vector<IcerayState> rs, const std::vector<std::size_t>& cuts, int* hits = nullptr) {
  icetest::IcerayFixture f;
  iceray::films::TraceFileFilm film("title one", "title two");
  iceray::RunCounters counters;
  iceray::films::FilmOutput out{f.io, counters};
  film.startPass(recordingState(), out);
  std::size_t i = 0;
  int n = 0;
  for (std::size_t k = 0; k <= cuts.size(); ++k) {
    auto block = film.makeBlock();
    const std::size_t end = k < cuts.size() ? i + cuts[k] : rs.size();
    for (; i < end; ++i) {
      const bool p = projected(rs[i]);
      float px, py;
      if (iceray::chartMarkOfRay(rs[i], p, px, py) == ChartMark::AnalysisHit) ++n;
      film.take(FinishedRay{rs[i], p}, *block);
    }
    film.merge(*block);
  }
  EXPECT_EQ(film.files(), std::vector<std::string>{"iceray.ray"});
  film.write(out);
  if (hits) *hits = n;
  return f.dir.read("iceray.ray");
}

TEST(TraceFileFilm, HoldsTheWindowsHitsNumberedInBlockOrderForAnyCut) {
  const std::vector<IcerayState> rs = rays(2000);
  int hits = 0;
  const std::string whole = traceFile(rs, {}, &hits);
  EXPECT_EQ(traceFile(rs, {1, 700, 3, 900}), whole);
  ASSERT_GT(hits, 20);
  ASSERT_LT(hits, 1500);  // the window leaves rays out
  // Three header records, then one record per hit (rays with at most four codes fit one line).
  std::istringstream lines(whole);
  std::string line;
  int records = 0, last = 0;
  for (int k = 0; std::getline(lines, line); ++k) {
    if (k < 3) continue;
    std::istringstream fields(line);
    int lfn = 0, loop1 = 0;
    fields >> lfn >> loop1;
    EXPECT_EQ(lfn, ++records);
    EXPECT_GT(loop1, last);
    last = loop1;
    int codes = 0;
    for (int c; fields >> c;) {
      EXPECT_EQ(c % 100, (loop1 - 1) % 100);
      ++codes;
    }
    EXPECT_EQ(codes, (loop1 - 1) % 5);
  }
  EXPECT_EQ(records, hits);
  EXPECT_EQ(whole.substr(0, 9), "title one");
}

TEST(TraceFileFilm, WritesNothingOutsideTheRecordingPass) {
  icetest::IcerayFixture f;
  iceray::films::TraceFileFilm film("a", "b");
  iceray::RunCounters counters;
  iceray::films::FilmOutput out{f.io, counters};
  IcerayState chartPass = recordingState();
  chartPass.viewst.ianal = iceray::Viewst::kAnalysis;
  film.startPass(chartPass, out);
  std::vector<IcerayState> rs = rays(200);
  auto block = film.makeBlock();
  for (IcerayState& s : rs) {
    s.viewst.ianal = iceray::Viewst::kAnalysis;
    film.take(FinishedRay{s, projected(s)}, *block);
  }
  film.merge(*block);
  EXPECT_TRUE(film.files().empty());
  EXPECT_TRUE(film.stoppedNotes().empty());
  film.write(out);
  EXPECT_FALSE(f.dir.exists("iceray.ray"));
}

TEST(ChartMark, OneDecisionForEveryMode) {
  IcerayState s = recordingState();
  EXPECT_EQ(iceray::chartMark(s.viewst, 300, 200), ChartMark::AnalysisHit);
  EXPECT_EQ(iceray::chartMark(s.viewst, 100, 200), ChartMark::None);
  s.viewst.ianal = 0;
  EXPECT_EQ(iceray::chartMark(s.viewst, 100, 200), ChartMark::ScreenDot);
  s.viewst.ips = iceray::Viewst::kPostscript;
  EXPECT_EQ(iceray::chartMark(s.viewst, 100, 200), ChartMark::PageDot);
  float px = 0, py = 0;
  EXPECT_EQ(iceray::chartMarkOfRay(s, false, px, py), ChartMark::None);  // not projected
}

TEST(SummaryFilm, WrittenAtTheirTimesAndLeftOutOfAnEarlyEnd) {
  for (const bool early : {false, true}) {
    std::istringstream in;
    std::ostringstream out, err;
    textio::TextIO io(in, out, err);
    iceray::RunCounters counters;
    counters.nhitsum = 300, counters.ntrans = 10, counters.nrefl = 50;
    for (int k = 0; k < iceray::kHistogramBins; ++k) counters.nevent[k] = k;
    iceray::films::FilmOutput fo{io, counters};
    iceray::films::FilmSet set;
    set.add(std::make_unique<iceray::films::SummaryFilm>(iceray::films::SummaryFilm::Report::Histogram, 100));
    set.add(std::make_unique<iceray::films::SummaryFilm>(iceray::films::SummaryFilm::Report::Summary, 100));
    if (early) set.endEarly();
    set.write(Film::WrittenAt::ChartOpen, fo);
    const std::string atChartOpen = out.str();
    set.writeAll(fo);
    io.flush();
    if (early) {
      EXPECT_EQ(out.str(), "");
      continue;
    }
    EXPECT_NE(atChartOpen.find("mean number of Hits= 3.00    transmitted =  .1000    reflected =  .500"), std::string::npos)
        << atChartOpen;
    EXPECT_EQ(atChartOpen.find("Number of events"), std::string::npos);
    EXPECT_NE(out.str().find("Number of events with 0,1,2,...internal reflections"), std::string::npos);
  }
}

}  // namespace
