// The program's own outputs as a ray sink: the sky chart (pixels, PostScript dots, analysis hits),
// the ray-path drawings and the console. It draws from the program's state, into which the writer
// (run/replay.h) has copied a recorded event before it hands the event on.
#pragma once

#include "iceray/program.h"
#include "iceray/engine/raysink.h"

namespace iceray {

class ProgramSink final : public RaySink {
 public:
  explicit ProgramSink(Program& p) : p_(p) {}

  void progress(std::int32_t loop1) override;
  void penColour(std::int32_t colour) override;
  void message(WalkMessage m) override;
  bool drawsRay(const IcerayState& s) override;
  void drawEvent(const IcerayState& s, std::int16_t face, std::int32_t op) override;
  bool rayDrawn(const IcerayState& s) override;
  void rayFinished(IcerayState& s) override;

 private:
  Program& p_;
};

}  // namespace iceray
