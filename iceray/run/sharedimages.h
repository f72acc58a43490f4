// The images of a parallel run (the sky image of --image, the Stokes image) and who adds the blocks
// into them. The writer no longer adds a block's image hits itself: where it used to, it marks the
// block's buffer handed on (BlockBuffer::handedOn), and the worker that next takes the buffer's
// slot adds them, with atomic adds, before tracing its own block there; the buffers still marked
// when the workers have been joined are added then. (With a single worker the writer, which has
// time to spare then, adds each block itself once handed on.) The sums are integers, so the order does not
// matter, and since only blocks the writer has handed on are ever added, a stopped run's images
// hold exactly the blocks its chart holds.
#pragma once

#include "iceray/imagesink.h"
#include "iceray/render/stokessink.h"
#include "iceray/run/blockbuffer.h"

namespace iceray::run {

struct SharedImages {
  ImageSink* image = nullptr;            // none without --image
  render::StokesImage* stokes = nullptr;  // none without a Stokes file

  // Adds the buffer's hits to the images if the writer has handed it on, and clears the mark. Any
  // number of threads at once, each on a buffer of its own.
  void addHandedOn(BlockBuffer& buf) const;
};

}  // namespace iceray::run
