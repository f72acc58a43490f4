// The ray sink of a parallel run's worker: records what the rays of one block produce into the
// block's buffer, in the order the program's outputs would have received it. The chart position is
// computed here (projection and clipping are functions of the tracer's state), and PostScript dots
// are formatted here, so the writer only copies them out.
#pragma once

#include "iceray/imagesink.h"
#include "iceray/pathoutputs.h"
#include "iceray/raysink.h"
#include "iceray/run/blockbuffer.h"

namespace iceray::run {

class BlockSink final : public RaySink {
 public:
  // image: the run's sky image, whose hits the block records too, or none.
  // paths: the run's ray-path outputs, or none.
  explicit BlockSink(BlockBuffer& buf, const ImageSink* image = nullptr, const PathOutputs* paths = nullptr);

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
  const ImageSink* image_;
  const PathOutputs* paths_;
};

}  // namespace iceray::run
