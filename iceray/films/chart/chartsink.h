// The chart's receiving end of a ray's events: pen colours, the console lines, the ray-path
// drawings. It draws from the chart's state, into which the writer (replay.h) has copied a recorded
// event before it hands the event on.
#pragma once

#include "iceray/films/chart/chart.h"
#include "iceray/crystal/walk.h"

namespace iceray {

class ChartSink {
 public:
  explicit ChartSink(Chart& p) : p_(p) {}

  void progress(std::int32_t loop1);
  void penColour(std::int32_t colour);
  void message(WalkMessage m);
  bool drawsRay(const IcerayState& s);
  void drawEvent(const IcerayState& s, std::int16_t face, std::int32_t op);
  bool rayDrawn(const IcerayState& s);

 private:
  Chart& p_;
};

}  // namespace iceray
