// The sequential run.
#include "iceray/rayloop.h"

#include <string>

#include "iceray/crystal/walk.h"
#include "iceray/engine/tracecodes.h"
#include "iceray/engine/tracer.h"
#include "iceray/interrupt.h"
#include "iceray/progress.h"
#include "iceray/run/blocksink.h"
#include "iceray/films/chart/replay.h"
#include "iceray/run/blockbuffer.h"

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
            " entry attempts (check the ratios and tilts of the crystal classes in " + p.spec.lines.file + ")");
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
    traceRay(w, p.spec, sink, p.d.counters);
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
  Worker& w = sequentialWorker(p);
  run::BlockBuffer buf;
  run::BlockSink sink = run::BlockSink::sequential(buf, p.films);
  ChartReplay replay(p.chart);
  return traceAndHandOn(p, w, buf, sink, replay);
}

bool runRays(Program& p) { return runRayNumbers(p, 1, p.spec.nray); }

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
  run::BlockSink sink = run::BlockSink::sequential(buf, p.films);
  ChartReplay replay(p.chart);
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

}  // namespace iceray
