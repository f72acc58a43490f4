// The ray sink: where the tracer hands what a ray produces, as the crystal walk hands its face
// events to its observer. A worker's sink (the pipeline's BlockSink) records it into the block's buffer: the
// chart's events into the chart film's block, each finished ray into every film's block. A sink
// knows nothing of threads, and the tracer knows nothing of what a sink does.
#pragma once

#include <cstdint>

#include "iceray/crystal/walk.h"
#include "iceray/state.h"

namespace iceray {

class RaySink {
 public:
  // PostScript mode: the ray number crystst.loop1, on the console every 20000 rays.
  virtual void progress(std::int32_t loop1) = 0;
  // Screen colour modes: the colour of the ray about to be traced.
  virtual void penColour(std::int32_t colour) = 0;
  // One of the walk's two console messages.
  virtual void message(WalkMessage m) = 0;

  // Ray-path drawing: is ray crystst.loop1 of s one to be drawn? Asked once, at the ray's start.
  virtual bool drawsRay(const IcerayState& s) = 0;
  // A face event of a drawn ray: op 0 the entry at `face` (geom.eck the turned crystal), op 1 a
  // later face; rayst.hitp the point, crystst.ktyp, Tri and viewst.imult the crystal.
  virtual void drawEvent(const IcerayState& s, std::int16_t face, std::int32_t op) = 0;
  // A drawn ray has finished; false ends the run (the last drawing is done).
  virtual bool rayDrawn(const IcerayState& s) = 0;

  // A finished ray of the chart (outside the drawing mode), counted already: rayst.av3 its final
  // direction; in the recording run tracest.trace its first tracest.itrace trace codes.
  virtual void rayFinished(IcerayState& s) = 0;

 protected:
  ~RaySink() = default;
};

}  // namespace iceray
