// The sequential run.
#include "iceray/app/rayloop.h"

#include <algorithm>
#include <string>

#include "iceray/crystal/walk.h"
#include "iceray/engine/packetrun.h"
#include "iceray/engine/tracecodes.h"
#include "iceray/engine/tracer.h"
#include "iceray/app/interrupt.h"
#include "iceray/app/progress.h"
#include "iceray/run/blocksink.h"
#include "iceray/films/chart/replay.h"
#include "iceray/run/blockbuffer.h"
#include "iceray/engine/blockstreams.h"
#include "iceray/run/parallelrun.h"

namespace iceray {

namespace {

// Rays given up after refused entries (a million attempts, about 0.1 s each) never occur with
// crystals that rays can enter; 20 of them, a tenth of the rays traced or more, mean that the
// crystals of this run, as the sun sees them, can hardly be entered: the run would take hours for
// a chart with few rays or none.
constexpr std::int32_t kHopelessRefusals = 20;
constexpr std::int32_t kHopelessShare = 10;

[[noreturn]] void giveUpRun(Program& p) {
  p.io.note("iceray: run given up: " + std::to_string(p.d.counters.abandonedRefused) + " of the first " +
            std::to_string(p.d.counters.raysTraced) + " rays found no way into their crystal in " +
            std::to_string(kMaxRefusedEntries) +
            " entry attempts (check the ratios and tilts of the crystal classes in " + p.runSpec.lines.file + ")");
  throw textio::ProgramExit{1};
}

}  // namespace

Worker& sequentialWorker(Program& p) {
  Worker& w = p.worker;
  if (!p.workerStarted) {
    w.s = p.s;
    p.workerStarted = true;
  } else {
    w.s.screen = p.s.screen;
    w.s.viewst = p.s.viewst;
    w.s.drawst = p.s.drawst;
    w.s.projst = p.s.projst;
  }
  return w;
}

namespace {

// One ray of the worker into the buffer, then into the program's outputs; false after the sixth
// drawing. A stop or fault of the ray is raised after its outputs, as the loop would have.
bool traceAndHandOn(Program& p, Worker& w, run::BlockBuffer& buf, run::BlockSink& sink, ChartReplay& replay) {
  buf.clearEvents();
  try {
    traceRay(w, p.runSpec, sink, p.d.counters);
  } catch (...) {
    buf.fault = std::current_exception();
  }
  if (!replay.replay(buf.chart)) return false;
  raiseBlockFault(p, buf);
  return true;
}

}  // namespace

void raiseBlockFault(Program& p, const run::BlockBuffer& buf) {
  if (!buf.fault) return;
  try {
    std::rethrow_exception(buf.fault);
  } catch (const RayStop& stop) {
    p.io.stop(stop.message);
  }
}

bool traceRay(Program& p) {
  Worker& w = p.workerStarted ? p.worker : sequentialWorker(p);
  // One ray's buffer, kept from call to call: its vectors keep their capacity.
  static thread_local run::BlockBuffer buf;
  run::BlockSink sink = run::BlockSink::sequential(buf, p.films, run::BlockSink::chartPointsRead(p.runSpec, p.films));
  ChartReplay replay(p.chart);
  return traceAndHandOn(p, w, buf, sink, replay);
}

bool runRays(Program& p) { return runRayNumbers(p, 1, p.runSpec.nray); }

bool isHopeless(std::int32_t refused, std::int32_t traced) {
  return refused >= kHopelessRefusals && std::int64_t{refused} * kHopelessShare >= traced;
}

void checkHopeless(Program& p) {
  if (isHopeless(p.d.counters.abandonedRefused, p.d.counters.raysTraced)) giveUpRun(p);
}

bool runRayNumbers(Program& p, std::int32_t first, std::int32_t last) {
  auto& d = p.d;
  d.counters.startPass();
  const std::int64_t marked = d.pointsMarked;
  // Only rays mark the chart while the loop runs.
  struct CountMarks {
    Driver& d;
    std::int64_t before;
    ~CountMarks() { d.raysMarked = d.pointsMarked - before; }
  } countMarks{d, marked};
  // Polled between rays; the counter stops at last, so a count of 2147483647 ends too.
  const PolledStop polled;
  if (last < first) return true;
  Worker& w = sequentialWorker(p);
  run::BlockBuffer buf;
  run::BlockSink sink = run::BlockSink::sequential(buf, p.films, run::BlockSink::chartPointsRead(p.runSpec, p.films));
  ChartReplay replay(p.chart);
  // The packet walk: a block of rays at a time from the program's stream, each block's outputs handed
  // on after it.
  if (p.runSpec.packet != nullptr && !w.s.viewst.recording()) {
    for (std::int64_t from = first; from <= last; from += run::kBlockRays) {
      if (stopSignal() != 0) return true;
      if (p.progress) p.progress->update(from - first, last - first + 1);
      const std::int64_t to = std::min<std::int64_t>(last, from + run::kBlockRays - 1);
      buf.clearEvents();
      try {
        tracePacketRays(w, p.runSpec, *p.runSpec.packet, sink, d.counters, from, to);
      } catch (...) {
        buf.fault = std::current_exception();
      }
      if (!replay.replay(buf.chart)) return false;
      raiseBlockFault(p, buf);
      d.counters.raysTraced += static_cast<std::int32_t>(to - from + 1);
      checkHopeless(p);
    }
    p.s.crystst.loop1 = last;
    return true;
  }
  for (w.s.crystst.loop1 = first;; ++w.s.crystst.loop1) {
    if (stopSignal() != 0) return true;
    if (p.progress) p.progress->update(w.s.crystst.loop1 - first, last - first + 1);
    if (!traceAndHandOn(p, w, buf, sink, replay)) return false;
    d.counters.raysTraced += 1;
    checkHopeless(p);
    if (w.s.crystst.loop1 == last) {
      p.s.crystst.loop1 = last;
      return true;
    }
  }
}

namespace {

// The program's side of a parallel run: each block, in block order, to the chart, the counters, the
// give-up check and the progress line, as the sequential run hands on its rays.
class ProgramWriter final : public run::BlockWriter {
 public:
  explicit ProgramWriter(Program& p) : p_(p), replay_(p.chart), marked_(p.d.pointsMarked) {}

  void startBlock(const run::BlockBuffer&) override { scanned_ = 0; }

  // The give-up check of the sequential run, ray by ray, over the rays of the block given up after
  // refused entries that its worker has published so far (only at such a ray can it newly hold),
  // with the counters of the blocks before: the run ends at the same ray for every thread count,
  // and without waiting for a block of slow rays to end.
  void poll(const run::BlockBuffer& buf) override {
    RunCounters& c = p_.d.counters;
    for (const std::int32_t n = buf.refusedCount.load(std::memory_order_acquire); scanned_ < n; ++scanned_) {
      const std::int32_t refused = c.abandonedRefused + scanned_ + 1;
      const std::int32_t traced = c.raysTraced + buf.refused[static_cast<std::size_t>(scanned_)] + 1;
      if (isHopeless(refused, traced)) {
        c.abandonedRefused = refused;
        c.raysTraced = traced;
        checkHopeless(p_);
      }
    }
  }

  bool handOn(run::BlockBuffer& buf) override {
    if (!replay_.replay(buf.chart)) return false;
    raiseBlockFault(p_, buf);
    p_.d.counters.merge(buf.tally);
    p_.d.raysMarked = p_.d.pointsMarked - marked_;  // only rays mark the chart while the loop runs
    checkHopeless(p_);
    return true;
  }

  void handedOn(const run::BlockBuffer&) override {
    if (p_.progress) p_.progress->update(p_.d.counters.raysTraced, p_.runSpec.nray);
  }

 private:
  Program& p_;
  ChartReplay replay_;
  std::int64_t marked_;
  std::int32_t scanned_ = 0;
};

}  // namespace

bool runRaysParallel(Program& p) {
  p.d.counters.startPass();
  ProgramWriter writer(p);
  if (!run::runBlocks(p.runSpec, p.s, p.films, writer)) return false;
  if (p.d.counters.raysTraced < p.runSpec.nray) return true;
  p.s.crystst.loop1 = p.runSpec.nray;  // as the sequential loop leaves it (nray + 1 would overflow at 2147483647)
  return true;
}

}  // namespace iceray
