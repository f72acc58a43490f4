// A worker's block: its outputs depend on the run and the block number only (not on what the worker
// traced before), its counters add up, and what it records is what the sequential loop would send
// to the outputs for the same rays.
#include "iceray/run/blockworker.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <string>

#include "iceray/iceray_fixture.h"
#include "iceray/app/driver.h"
#include "iceray/app/rayloop.h"
#include "iceray/engine/blockstreams.h"

namespace {

using icetest::ParFile;
using iceray::run::BlockBuffer;
using iceray::Worker;

struct RunFixture : icetest::IcerayFixture {
  explicit RunFixture(const ParFile& par) {
    dir.write("iceray.par", par.text());
    iceray::readParameters(*p);
    iceray::checkParameters(*p);
    iceray::deriveParameters(*p);
    if (p->postscript()) {
      p->s.screen.ixmax = 270;
      p->s.screen.iymax = 190;
      p->s.viewst.umax = p->s.viewst.vmax * 270.0f / 190.0f;
      p->s.viewst.umin = -p->s.viewst.umax;
    }
    iceray::prepareRun(*p);
  }
};

bool sameBuffers(const BlockBuffer& a, const BlockBuffer& b) {
  if (a.chart.postscript != b.chart.postscript || a.chart.events.size() != b.chart.events.size()) return false;
  for (std::size_t i = 0; i < a.chart.events.size(); ++i) {
    const auto &x = a.chart.events[i], &y = b.chart.events[i];
    if (x.kind != y.kind || x.value != y.value || x.x != y.x || x.y != y.y) return false;
  }
  const auto &s = a.tally, &t = b.tally;
  return s.nhitsum == t.nhitsum && s.ntrans == t.ntrans && s.nrefl == t.nrefl &&
         std::equal(std::begin(s.nevent), std::end(s.nevent), std::begin(t.nevent));
}

// Layer mode with two classes, one composite: every source of carried-over state (the corner cache,
// the part tables, the layer depth) is exercised.
ParFile mixedLayer(const char* ips) {
  ParFile par;
  par.ips = ips;
  par.tau = "0.8";
  par.wclass = "1 0 0 0 0 0 0 1 0 0 0";
  par.hclass = "0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.8 0.5 0.5 0.5";
  par.ang1 = "0 0 0 0 0 0 0 5 0 0 0";
  par.nray = "20000";
  return par;
}

TEST(Worker, BlockDependsOnItsNumberOnly) {
  for (const char* ips : {"1", "0"}) {
    RunFixture f(mixedLayer(ips));
    const iceray::IcerayState start = f.p->s;
    auto fresh = std::make_unique<Worker>(), used = std::make_unique<Worker>();
    BlockBuffer a, b;
    iceray::run::traceBlock(*fresh, start, f.p->runSpec, 3, f.p->runSpec.nray, a);
    for (std::int64_t blk : {4, 0})  // another history: later and earlier blocks first
      iceray::run::traceBlock(*used, start, f.p->runSpec, blk, f.p->runSpec.nray, b);
    iceray::run::traceBlock(*used, start, f.p->runSpec, 3, f.p->runSpec.nray, b);
    EXPECT_TRUE(sameBuffers(a, b)) << "ips " << ips;
    EXPECT_FALSE(a.chart.events.empty() && a.chart.postscript.empty());
    EXPECT_EQ(a.block, 3);
  }
}

TEST(Worker, BlocksDifferAndCountTheirRays) {
  RunFixture f(mixedLayer("1"));
  auto w = std::make_unique<Worker>();
  BlockBuffer a, b, last;
  iceray::run::traceBlock(*w, f.p->s, f.p->runSpec, 0, f.p->runSpec.nray, a);
  iceray::run::traceBlock(*w, f.p->s, f.p->runSpec, 1, f.p->runSpec.nray, b);
  EXPECT_NE(a.chart.postscript, b.chart.postscript);
  // The histogram counts the block's finished rays: 4096, and 20000 - 4 * 4096 in the last block.
  const int finished = std::accumulate(std::begin(a.tally.nevent), std::end(a.tally.nevent), 0);
  EXPECT_LE(finished, iceray::run::kBlockRays);
  EXPECT_GT(finished, iceray::run::kBlockRays - 10) << "only rays trapped in a crystal are dropped";
  iceray::run::traceBlock(*w, f.p->s, f.p->runSpec, 4, f.p->runSpec.nray, last);
  const int lastFinished = std::accumulate(std::begin(last.tally.nevent), std::end(last.tally.nevent), 0);
  EXPECT_LE(lastFinished, 20000 - 4 * iceray::run::kBlockRays);
  EXPECT_GT(lastFinished, 20000 - 4 * iceray::run::kBlockRays - 10);
}

// The records of a block are the sequential loop's records for the same rays: a program whose
// generator is put on block 0's stream writes the same dot records through its own outputs.
TEST(Worker, RecordsWhatTheSequentialOutputsWrite) {
  ParFile par = mixedLayer("1");
  par.nray = "4096";
  RunFixture f(par);
  BlockBuffer buf;
  auto w = std::make_unique<Worker>();
  iceray::run::traceBlock(*w, f.p->s, f.p->runSpec, 0, f.p->runSpec.nray, buf);

  f.p->io.open(iceray::kPsUnit, "seq.ps", textio::OpenMode::OpenOrCreate);
  const auto st = iceray::run::blockStream(f.p->s.rayst.iseed, 0);
  f.p->worker.rng.setStream(st.state, st.increment);
  ASSERT_TRUE(iceray::runRays(*f.p));
  f.p->io.close(iceray::kPsUnit);
  std::string expected;
  for (std::size_t i = 0; i < buf.chart.postscript.size(); i += 16)
    expected.append(buf.chart.postscript.data() + i, 16).append("\r\n");
  const std::string seq = f.dir.read("seq.ps");
  EXPECT_EQ(seq.size(), expected.size());
  EXPECT_TRUE(seq == expected);
  EXPECT_EQ(f.p->d.counters.nhitsum, buf.tally.nhitsum);
  EXPECT_EQ(f.p->d.counters.nrefl, buf.tally.nrefl);
}

}  // namespace
