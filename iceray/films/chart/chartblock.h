// The chart film's block: what the rays of one block produce for the chart, in the order they
// produced it: chart points (PostScript records already formatted), pen colours, console events,
// analysis hits, and the drawing events of the rays that may be drawn.
// ChartRecorder fills it on the worker's thread; ChartReplay hands it on to the chart on the
// writer's. Reused block after block: clear() keeps the capacity, so a run allocates only while
// its blocks grow to the size of the largest.
#pragma once

#include <cstdint>
#include <vector>

#include "iceray/crystal/walk.h"
#include "iceray/films/chart/chartpoint.h"
#include "iceray/state.h"

namespace iceray {

struct BlockEvent {
  enum class Kind : std::uint8_t {
    Pen,             // value: the colour
    Point,           // a pixel at (x, y)
    Progress,        // value: the ray number written to the console
    FirstCut,        // the walk's console messages
    NoIntersection,
    Hit,             // an analysis hit at (x, y)
    Draw,            // value: index into draws
    DrawEnd,         // value: the ray number; the drawn ray has finished
  };
  Kind kind;
  std::int32_t value = 0;
  float x = 0, y = 0;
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


struct ChartBlock {
  std::vector<BlockEvent> events;
  std::vector<char> postscript;  // the dot records, back to back
  std::vector<DrawRecord> draws;
  // Under --chart none: the dots the rays would have put on the page, counted, not formatted.
  std::int64_t unwrittenDots = 0;

  void clear() {
    events.clear();
    postscript.clear();
    draws.clear();
    unwrittenDots = 0;
  }
};

// Records a worker's chart events into its block: the RaySink calls of a ray, the finished ray's
// chart point (its position computed here: projection and clipping are functions of the worker's
// state; a PostScript dot formatted here, so that the writer only copies it out).
class ChartRecorder {
 public:
  explicit ChartRecorder(ChartBlock& block) : b_(block) {}

  void progress(std::int32_t loop1) { b_.events.push_back({BlockEvent::Kind::Progress, loop1}); }
  void penColour(std::int32_t colour) { b_.events.push_back({BlockEvent::Kind::Pen, colour}); }
  void message(WalkMessage m);
  // Every ray whose number is in nrdraw: which of them are drawn depends on the drawings before
  // (a drawn ray that is abandoned ends the drawings), so the writer decides in block order.
  static bool drawsRay(const IcerayState& s);
  void drawEvent(const IcerayState& s, std::int16_t face, std::int32_t op);
  void rayDrawn(const IcerayState& s) { b_.events.push_back({BlockEvent::Kind::DrawEnd, s.crystst.loop1}); }
  // A finished ray; `projected`: projectDirection succeeded on s (rayst.uplot, vplot set).
  void rayFinished(const IcerayState& s, bool projected);
  // A finished ray of a --chart none run, from the estimate of its chart point (chartpoint.h): no
  // record is formatted; a dot the page would have held is counted (the chart's count of its
  // marks, for the note of an empty chart).
  void unwrittenRayFinished(IcerayState& s, const ChartPointEstimate& e);

 private:
  ChartBlock& b_;
  std::int8_t areaFits_ = -1;  // areaFitsPage of the view, once asked (-1 not yet)
};

}  // namespace iceray
