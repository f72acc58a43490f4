// Films tested on blocks: what a film holds after its blocks are merged does not depend on how the
// rays were cut into blocks, on the order of the shared merges, or on the sequential run's blocks;
// the film set writes each film once, at its time, and in its order after a stop. iceray.ray holds
// the recording pass's hits inside the analysis window, numbered in block order; the summary and
// the histogram are written at their times and left out when the run ends early.
#include "iceray/films/film.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "iceray/crystal/crystalclass.h"
#include "iceray/films/chart/chartpoint.h"
#include "iceray/films/chart/tracefilm.h"
#include "iceray/films/filmset.h"
#include "iceray/films/imagefilm.h"
#include "iceray/films/stokesfilm.h"
#include "iceray/films/summary.h"
#include "iceray/iceray_fixture.h"
#include "textio/textio.h"

namespace {

using iceray::ChartMark;
using iceray::IcerayState;
using iceray::films::Film;
using iceray::films::FilmBlocks;
using iceray::films::FilmSet;
using iceray::films::FinishedRay;

// The chart's view of a run: equidistant, looking at the sun at the horizon, a viewing area of
// 45 degrees around it.
IcerayState chartState() {
  IcerayState s;
  s.consts = iceray::startConstants();
  s.projst.iproj = 1;
  s.viewst.umin = -0.5f, s.viewst.umax = 0.5f, s.viewst.vmin = -0.5f, s.viewst.vmax = 0.5f;
  return s;
}

// Rays spread over the view: directions near +y (where the light goes), with a carried field.
std::vector<IcerayState> rays(int n) {
  std::vector<IcerayState> out(static_cast<std::size_t>(n), chartState());
  for (int i = 0; i < n; ++i) {
    IcerayState& s = out[static_cast<std::size_t>(i)];
    const double a = 0.7 * std::sin(0.37 * i), b = 0.7 * std::cos(0.53 * i);
    const double x = std::sin(a) * std::cos(b), z = std::sin(b), y = std::cos(a) * std::cos(b);
    s.rayst.av3[0] = static_cast<float>(x), s.rayst.av3[1] = static_cast<float>(y), s.rayst.av3[2] = static_cast<float>(z);
    s.polar.evec[0] = 0.0f, s.polar.evec[1] = 0.0f, s.polar.evec[2] = 1.0f;
    s.crystst.loop1 = i + 1;
  }
  return out;
}

iceray::RunSpec imageRun() {
  iceray::RunSpec runSpec;
  runSpec.outputs.image = "sky.png";
  runSpec.outputs.imageHeight = 64;
  runSpec.outputs.projection = "stereographic";  // not the chart's: the film projects the rays itself
  runSpec.light.sun[1] = 1.0f;
  return runSpec;
}

std::unique_ptr<iceray::films::ImageFilm> imageFilm() {
  std::string error;
  auto f = iceray::films::ImageFilm::make(chartState(), imageRun(), &error);
  EXPECT_TRUE(f) << error;
  return f;
}

std::vector<std::uint64_t> counts(const iceray::films::ImageFilm& f) {
  std::vector<std::uint64_t> c;
  const auto& g = f.image().geometry();
  for (std::int32_t px = 0; px < g.width() * g.height(); ++px) c.push_back(f.image().count(px));
  return c;
}

TEST(ImageFilm, BlocksMergeToTheSameImageInAnyCutAndOrder) {
  const std::vector<IcerayState> rs = rays(3000);
  auto inOrder = imageFilm(), shared = imageFilm(), sequential = imageFilm();
  // Three blocks of different sizes, merged in block order into one film and shared, last first,
  // into another.
  std::vector<std::unique_ptr<iceray::films::FilmBlock>> blocks;
  for (int b = 0; b < 3; ++b) blocks.push_back(inOrder->makeBlock());
  for (std::size_t i = 0; i < rs.size(); ++i)
    inOrder->take(FinishedRay{rs[i], false}, *blocks[i < 500 ? 0 : (i < 2100 ? 1 : 2)]);
  for (auto& b : blocks) inOrder->merge(*b);
  for (int b = 2; b >= 0; --b) shared->mergeShared(*blocks[static_cast<std::size_t>(b)]);
  // The sequential run's own blocks, through the film set.
  FilmSet set;
  iceray::films::ImageFilm& seq = *sequential;
  set.add(std::move(sequential));
  for (const IcerayState& s : rs) set.takeSequential(FinishedRay{s, false});
  set.flushSequential();

  EXPECT_GT(inOrder->image().rays(), 1000u);
  EXPECT_EQ(counts(*inOrder), counts(*shared));
  EXPECT_EQ(counts(*inOrder), counts(seq));
  EXPECT_EQ(inOrder->image().rays(), seq.image().rays());
  // A cleared block adds nothing.
  blocks[1]->clear();
  const auto before = counts(*inOrder);
  inOrder->merge(*blocks[1]);
  EXPECT_EQ(counts(*inOrder), before);
}

TEST(ImageFilm, TakesNoRayOfTheRecordingPass) {
  auto f = imageFilm();
  auto block = f->makeBlock();
  std::vector<IcerayState> rs = rays(100);
  for (IcerayState& s : rs) s.viewst.ianal = 9;
  for (const IcerayState& s : rs) f->take(FinishedRay{s, false}, *block);
  f->merge(*block);
  EXPECT_EQ(f->image().rays(), 0u);
}

TEST(StokesFilm, SharedMergesGiveTheSumsOfTheBlocksInOrder) {
  std::string error;
  const iceray::Outputs outputs = imageRun().outputs;
  const auto g = iceray::films::stokesGeometry(chartState(), outputs, &error);
  ASSERT_TRUE(g) << error;
  iceray::films::StokesFilm inOrder(*g, {}, 1, std::nullopt, std::nullopt), shared(*g, {}, 1, std::nullopt, std::nullopt);
  const std::vector<IcerayState> rs = rays(2000);
  auto a = inOrder.makeBlock(), b = inOrder.makeBlock();
  for (std::size_t i = 0; i < rs.size(); ++i) inOrder.take(FinishedRay{rs[i], false}, i % 3 == 0 ? *a : *b);
  inOrder.merge(*a);
  inOrder.merge(*b);
  shared.mergeShared(*b);
  shared.mergeShared(*a);
  const auto p = inOrder.image().sums().planes(), q = shared.image().sums().planes();
  EXPECT_EQ(p.I, q.I);
  EXPECT_EQ(p.Q, q.Q);
  EXPECT_EQ(p.U, q.U);
  double total = 0;
  for (const float i : p.I) total += i;
  EXPECT_GT(total, 500.0);
}

// A film that notes when it is written.
class NoteFilm final : public iceray::films::Film {
 public:
  NoteFilm(std::string name, WrittenAt when, std::vector<std::string>& log) : name_(std::move(name)), when_(when), log_(log) {}
  struct Block final : iceray::films::FilmBlock {
    int rays = 0;
    void clear() override { rays = 0; }
  };
  std::unique_ptr<iceray::films::FilmBlock> makeBlock() const override { return std::make_unique<Block>(); }
  void take(const FinishedRay&, iceray::films::FilmBlock& b) const override { static_cast<Block&>(b).rays += 1; }
  void merge(iceray::films::FilmBlock& b) override { rays += static_cast<Block&>(b).rays; }
  WrittenAt writtenAt() const override { return when_; }
  void write(iceray::films::FilmOutput& out) override { log_.push_back(name_ + " " + std::to_string(rays) + " " + std::to_string(out.counters.raysTraced)); }
  std::vector<std::string> files() const override { return {name_ + ".file"}; }
  std::vector<std::string> stoppedNotes() const override { return {name_ + " its note"}; }
  int rays = 0;

 private:
  std::string name_;
  WrittenAt when_;
  std::vector<std::string>& log_;
};

TEST(FilmSet, WritesEachFilmOnceAtItsTimeAfterItsSequentialBlocks) {
  std::vector<std::string> log;
  FilmSet set;
  set.add(std::make_unique<NoteFilm>("end", iceray::films::Film::WrittenAt::End, log));
  set.add(std::make_unique<NoteFilm>("pass", iceray::films::Film::WrittenAt::ChartPass, log));
  const IcerayState s = chartState();
  for (int i = 0; i < 10; ++i) set.takeSequential(FinishedRay{s, false});
  std::istringstream in;
  std::ostringstream out, err;
  textio::TextIO io(in, out, err);
  iceray::RunCounters counters;
  counters.raysTraced = 10;
  iceray::films::FilmOutput fo{io, counters};
  EXPECT_EQ(set.unwrittenFiles(iceray::films::Film::WrittenAt::ChartPass), std::vector<std::string>{"pass.file"});
  set.write(iceray::films::Film::WrittenAt::ChartPass, fo);
  set.write(iceray::films::Film::WrittenAt::ChartPass, fo);  // once only
  EXPECT_TRUE(set.unwrittenNotes(iceray::films::Film::WrittenAt::ChartPass).empty());
  EXPECT_EQ(set.unwrittenNotes(iceray::films::Film::WrittenAt::End), std::vector<std::string>{"end its note"});
  EXPECT_TRUE(set.anyUnwritten());
  set.writeAll(fo);
  EXPECT_FALSE(set.anyUnwritten());
  set.writeAll(fo);
  EXPECT_EQ(log, (std::vector<std::string>{"pass 10 10", "end 10 10"}));
  EXPECT_FALSE(set.failed());

  // The blocks of a parallel run: the films of the set, one block each.
  FilmBlocks blocks = set.makeBlocks();
  ASSERT_EQ(blocks.size(), 2u);
  set.take(FinishedRay{s, false}, blocks);
  set.mergeInOrder(blocks);  // neither merges shared
  EXPECT_EQ(static_cast<NoteFilm&>(set[0]).rays, 11);
}

// A ray of the recording pass of a screen chart of 640 x 480 looking at the sun, its analysis
// window the middle of the screen; ray i has i % 5 trace codes.
IcerayState recording(IcerayState s) {
  s.projst.cosve = s.projst.cosva = s.projst.cosvr = 1.0f;
  s.viewst.umin = -0.8f, s.viewst.umax = 0.8f, s.viewst.vmin = -0.6f, s.viewst.vmax = 0.6f;
  s.screen.ixmax = 640, s.screen.iymax = 480;
  s.viewst.ix1 = 220, s.viewst.ix2 = 420, s.viewst.iy1 = 140, s.viewst.iy2 = 340;
  s.viewst.ianal = iceray::Viewst::kRecording;
  const int i = s.crystst.loop1 - 1;
  s.tracest.itrace = i % 5;
  for (int k = 0; k < i % 5; ++k) s.tracest.trace[k] = 100 * (k + 1) + i % 100;
  return s;
}
IcerayState recordingState() { return recording(chartState()); }
std::vector<IcerayState> recordingRays(int n) {
  std::vector<IcerayState> rs = rays(n);
  for (IcerayState& s : rs) s = recording(s);
  return rs;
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
  const std::vector<IcerayState> rs = recordingRays(2000);
  int hits = 0;
  const std::string whole = traceFile(rs, {}, &hits);
  EXPECT_EQ(traceFile(rs, {1, 700, 3, 900}), whole);
  ASSERT_GT(hits, 20);
  ASSERT_LT(hits, 1500);  // the window leaves rays out
  // Three header records, then one record per hit (rays with at most four codes fit one line).
  std::istringstream lines(whole);
  std::string line;
  for (int k = 0; k < 3; ++k) std::getline(lines, line);
  int records = 0, previous = 0;
  while (std::getline(lines, line)) {
    int number = 0, ray = 0, consumed = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %d%n", &number, &ray, &consumed), 2) << line;
    EXPECT_EQ(number, records + 1);
    EXPECT_LT(previous, ray);
    std::istringstream rest(line.substr(static_cast<std::size_t>(consumed)));
    int codes = 0;
    for (int c; rest >> c; ++codes) EXPECT_EQ(c % 100, (ray - 1) % 100);
    EXPECT_EQ(codes, (ray - 1) % 5);
    previous = ray;
    ++records;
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
  std::vector<IcerayState> rs = recordingRays(200);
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
