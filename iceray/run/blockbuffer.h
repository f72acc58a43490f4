// What one block of a parallel run produces, in the order the sequential loop would have produced
// it: chart points (PostScript records already formatted), pen colours, console events, analysis
// hits with their trace codes, drawing events of the rays that may be drawn, the blocks of the
// run's films, the block's counters, and a stop or fault raised while tracing it. A worker fills a buffer; the writer replays it into
// the program's outputs. Buffers are reused block after block, so a run allocates only while its
// buffers grow to the size of its largest block.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <vector>

#include "iceray/engine/counters.h"
#include "iceray/films/filmset.h"

namespace iceray::run {

struct BlockEvent {
  enum class Kind : std::uint8_t {
    Pen,             // value: the colour
    Point,           // a pixel at (x, y)
    Progress,        // value: the ray number written to the console
    FirstCut,        // the walk's console messages
    NoIntersection,
    Hit,             // value: index into hits
    Draw,            // value: index into draws
    DrawEnd,         // value: the ray number; the drawn ray has finished
  };
  Kind kind;
  std::int32_t value = 0;
  float x = 0, y = 0;
};

// An analysis hit: a ray of the recording run that lands in the analysis window.
struct HitRecord {
  std::int32_t loop1;
  float px, py;
  std::int32_t firstCode;  // index into BlockBuffer::codes
  std::int32_t ncodes;
};

// A face event of a ray that may be drawn, with what the drawing reads of the tracer's state.
struct DrawRecord {
  std::int32_t loop1;
  std::int32_t op;  // 0: entry (corners valid), 1: a later face
  std::int16_t face, Tri;
  std::int32_t ktyp, imult;
  float hitp[3];
  float eck[12][3];
};

struct BlockBuffer {
  std::int64_t block = -1;
  std::vector<BlockEvent> events;
  std::vector<char> postscript;  // the dot records, back to back
  std::vector<HitRecord> hits;
  std::vector<std::int32_t> codes;
  std::vector<DrawRecord> draws;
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

  void clear() {
    events.clear();
    postscript.clear();
    hits.clear();
    codes.clear();
    draws.clear();
    for (auto& f : films) f->clear();
    tally = {};
    fault = nullptr;
    refusedCount.store(0, std::memory_order_relaxed);
  }
};

}  // namespace iceray::run
