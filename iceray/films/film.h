// Films: every output of a run behind one interface, in the way renderers keep their image blocks
// and films. A worker hands each finished ray to every film of the run, which takes what it needs
// into the worker's block of that film (no allocation once the block's capacity has grown, no
// shared state written); the blocks are merged into the film, in block order on the writer's
// thread, or, for a film whose sums do not depend on the order (integer or fixed-point sums), by
// any thread at once; after the last block the film develops its result and writes its files
// through the text layer (whose files are complete or not there).
//
// A new output is one new Film (a class of its own in iceray/films/) and one line where the driver
// chooses the run's films (chooseFilms in iceray/app/driver.cpp). A film sees the tracer only through
// FinishedRay, and the program only through FilmOutput: it never sees the graphics, the console
// dialog or another film.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "iceray/engine/counters.h"
#include "iceray/state.h"

namespace textio {
class TextIO;
}

namespace iceray {
struct ChartPointEstimate;
}

namespace iceray::films {

// A finished ray as the films see it: the tracer's state after the ray's last event (rayst.av3 its
// final direction, specst.nm its wavelength in a spectral run, tracest.trace and itrace its trace
// codes, crystst.loop1 its number, polar.evec and polphys its polarisation, viewst.recording() the
// analysis' recording pass), and whether the chart's projection shows it (then rayst.uplot, vplot
// hold its chart point). In a run where neither the chart nor a film reads the chart point
// (--chart none, Film::readsChartPoint), the point is not computed: `estimate` then holds its
// estimate (films/chart/chartpoint.h), from which a film that needs the point's pixel decides it,
// and `projected` is false.
struct FinishedRay {
  const IcerayState& s;
  bool projected;
  const ChartPointEstimate* estimate = nullptr;
};

// One film's share of one block of rays. Reused block after block: clear() keeps its capacity.
class FilmBlock {
 public:
  virtual ~FilmBlock() = default;
  virtual void clear() = 0;
};

// What a film may use when it writes: the text layer (files, the error output) and the run's
// counters.
struct FilmOutput {
  textio::TextIO& io;
  const RunCounters& counters;
};

// A film's block that is one value of its own (an image block, a census block), cleared by the
// value's clear(); blockOf<T> reaches the value in a block the film made.
template <class T>
struct BlockOf final : FilmBlock {
  T data;
  void clear() override { data.clear(); }
};
template <class T>
T& blockOf(FilmBlock& b) {
  return static_cast<BlockOf<T>&>(b).data;
}

class Film {
 public:
  virtual ~Film() = default;

  // An empty block, one for each block buffer of a run.
  virtual std::unique_ptr<FilmBlock> makeBlock() const = 0;
  // Takes a finished ray into the block; called by the worker that traced it, on its thread, with
  // other workers calling it on other blocks at the same time: it only reads the film.
  virtual void take(const FinishedRay& ray, FilmBlock& block) const = 0;
  // Adds a block to the film, with no other access to the film meanwhile; blocks come in block
  // order.
  virtual void merge(FilmBlock& block) = 0;
  // Whether blocks may instead be added by mergeShared, from any thread, in any order, several at
  // once (the film's sums do not depend on the order).
  virtual bool mergesShared() const { return false; }
  // Whether take() reads FinishedRay::projected or the chart point (rayst.uplot, vplot); a film
  // that does not, takes a ray of a --chart none run without the point's projection.
  virtual bool readsChartPoint() const { return true; }
  virtual void mergeShared(FilmBlock& block) { merge(block); }

  // A pass of rays starts (the chart's, or the analysis' recording pass): s holds the pass's view.
  // A film whose file streams as its blocks are merged (iceray.ray) opens it here.
  virtual void startPass(const IcerayState& s, FilmOutput& out) {
    (void)s;
    (void)out;
  }

  // When the film's files are written, in this order: after the chart's pass (before the analysis
  // dialog); at the end of the run while the chart is still open (before the screen's last picture
  // or the page's close: the summary line); or at the end of the program, after the chart closed.
  // A run that ends early writes every film not yet written, but those of the whole run.
  enum class WrittenAt { ChartPass, ChartOpen, End };
  virtual WrittenAt writtenAt() const { return WrittenAt::End; }
  // Whether the film reports on the whole run (the summary, the histogram): a run that ends early,
  // stopped or at its last ray-path drawing, leaves it out.
  virtual bool wholeRun() const { return false; }
  // Whether the film's file is written as its blocks are merged, so that writing it is closing
  // it: a stopped run does not announce it as a file it has yet to write.
  virtual bool streamed() const { return false; }
  // Develops the result and writes the files. A file that cannot be written is said on the error
  // output; the film then either ends the program (textio::ProgramExit) or reports failed().
  virtual void write(FilmOutput& out) = 0;
  virtual bool failed() const { return false; }
  // The files the film writes, for the note of a stopped run ("writing a.png and b.fits").
  virtual std::vector<std::string> files() const = 0;
  // What they hold, for the same note ("a.png their image").
  virtual std::vector<std::string> stoppedNotes() const = 0;
};

}  // namespace iceray::films
