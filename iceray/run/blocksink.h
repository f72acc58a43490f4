// The ray sink of a parallel run's worker: records what the rays of one block produce into the
// block's buffer, in the order the program's outputs would have received it. The chart position is
// computed here (projection and clipping are functions of the tracer's state), and PostScript dots
// are formatted here, so the writer only copies them out.
#pragma once

#include "iceray/films/filmset.h"
#include "iceray/raysink.h"
#include "iceray/run/blockbuffer.h"

namespace iceray::run {

class BlockSink final : public RaySink {
 public:
  // films: the run's films, whose blocks in buf take the finished rays, or none.
  explicit BlockSink(BlockBuffer& buf, const films::FilmSet* films = nullptr) : buf_(buf), films_(films) {}

  void progress(std::int32_t loop1) override;
  void penColour(std::int32_t colour) override;
  void message(WalkMessage m) override;
  // Every ray whose number is in nrdraw: which of them are drawn depends on the drawings before
  // (a drawn ray that is abandoned ends the drawings), so the writer decides in block order.
  bool drawsRay(const IcerayState& s) override;
  void drawEvent(const IcerayState& s, std::int16_t face, std::int32_t op) override;
  bool rayDrawn(const IcerayState& s) override;
  void rayFinished(IcerayState& s) override;

 private:
  BlockBuffer& buf_;
  const films::FilmSet* films_;
};

}  // namespace iceray::run
