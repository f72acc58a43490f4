// Films tested on blocks: what a film holds after its blocks are merged does not depend on how the
// rays were cut into blocks, on the order of the shared merges, or on the sequential run's blocks;
// the film set writes each film once, at its time, and in its order after a stop.
#include "iceray/films/film.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "iceray/crystal/crystalclass.h"
#include "iceray/films/filmset.h"
#include "iceray/films/imagefilm.h"
#include "iceray/films/stokesfilm.h"
#include "textio/textio.h"

namespace {

using iceray::IcerayState;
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
  iceray::RunSpec spec;
  spec.outputs.image = "sky.png";
  spec.outputs.imageHeight = 64;
  spec.outputs.projection = "stereographic";  // not the chart's: the film projects the rays itself
  spec.light.sun[1] = 1.0f;
  return spec;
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

}  // namespace
