// What one block of rays produces: the chart film's block (chart points, pen colours, console
// events, analysis hits, drawing events), the blocks of the run's other films, the block's counters,
// and a stop or fault raised while tracing it. A worker fills a buffer; the writer hands it on to
// the program's outputs in block order. Buffers are reused block after block, so a run allocates
// only while its buffers grow to the size of its largest block.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <vector>

#include "iceray/engine/counters.h"
#include "iceray/films/chart/chartblock.h"
#include "iceray/films/filmset.h"

namespace iceray::run {

struct BlockBuffer {
  std::int64_t block = -1;
  ChartBlock chart;          // the chart film's block (written by the writer in block order)
  films::FilmBlocks films;  // one block per film of the run (filmset.h)
  RunCounters tally;  // the block's counters, its rays among them
  std::exception_ptr fault;  // raised after all events recorded (a stop, a math fault)
  // Set by the writer once it has handed the block on: the blocks of the films that merge shared
  // are still to be added (sharedfilms.h). clear() leaves it; they must be added first.
  bool handedOn = false;
  // The rays given up after refused entries (their offsets in the block), published while the
  // block is traced: the writer can give a hopeless run up at the ray where the sequential run
  // would, before a block of slow rays ends. refused is sized once; refusedCount entries are valid.
  std::vector<std::int32_t> refused;
  std::atomic<std::int32_t> refusedCount{0};

  // The events of one ray of the sequential run (no films, counters or refusals there).
  void clearEvents() {
    chart.clear();
    fault = nullptr;
  }

  void clear() {
    chart.clear();
    for (auto& f : films) f->clear();
    tally = {};
    fault = nullptr;
    refusedCount.store(0, std::memory_order_relaxed);
  }
};

}  // namespace iceray::run
