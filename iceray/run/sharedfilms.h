// The films of a parallel run that add their blocks from any thread (the sky and Stokes images),
// and who adds the blocks into them. The writer does not add a block's film blocks itself: where
// it would, it marks the block's buffer handed on (BlockBuffer::handedOn), and the worker that next
// takes the buffer's slot adds them (Film::mergeShared) before tracing its own block there; the
// buffers still marked when the workers have been joined are added then. (With a single worker the
// writer, which has time to spare then, adds each block itself once handed on.) The sums do not
// depend on the order, and since only blocks the writer has handed on are ever added, a stopped
// run's images hold exactly the blocks its chart holds.
#pragma once

#include "iceray/films/filmset.h"
#include "iceray/run/blockbuffer.h"

namespace iceray::run {

struct SharedFilms {
  const films::FilmSet* films = nullptr;  // none: a run without films

  // Adds the buffer's film blocks if the writer has handed it on, and clears the mark. Any number
  // of threads at once, each on a buffer of its own.
  void addHandedOn(BlockBuffer& buf) const;
};

}  // namespace iceray::run
