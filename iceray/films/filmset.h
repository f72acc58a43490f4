// The films of one run, as the driver chose them, and the blocks that feed them: each block buffer
// of a parallel run holds one block per film (FilmBlocks), and the sequential run, one worker on
// the program's stream, has blocks of its own that are merged every kBlockRays finished rays and
// before the films are written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "iceray/films/film.h"

namespace iceray::films {

// One block of every film of the run, in the films' order.
using FilmBlocks = std::vector<std::unique_ptr<FilmBlock>>;

class FilmSet {
 public:
  // Finished rays between two merges of the sequential run's blocks.
  static constexpr std::int32_t kSequentialBlockRays = 4096;

  void add(std::unique_ptr<Film> film);
  bool empty() const { return films_.empty(); }
  std::size_t size() const { return films_.size(); }
  Film& operator[](std::size_t i) { return *films_[i]; }

  FilmBlocks makeBlocks() const;
  // Whether a film reads the chart point of its rays (Film::readsChartPoint).
  bool readsChartPoint() const;
  // A worker: the ray into its blocks, one per film.
  void take(const FinishedRay& ray, FilmBlocks& blocks) const {
    for (std::size_t i = 0; i < films_.size(); ++i) films_[i]->take(ray, *blocks[i]);
  }
  // The writer, in block order: adds the blocks of the films that merge in block order.
  void mergeInOrder(FilmBlocks& blocks);
  // Any thread, once the writer has handed the block on: adds the blocks of the films that merge
  // shared.
  void mergeShared(FilmBlocks& blocks) const;
  void clear(FilmBlocks& blocks) const;

  // The sequential run: the ray into the run's own blocks, merged every kSequentialBlockRays rays.
  void takeSequential(const FinishedRay& ray);
  void flushSequential();

  // A pass of rays starts: each film's startPass.
  void startPass(const IcerayState& s, FilmOutput& out);

  // Writes the films of that time not yet written (each once), after merging the sequential run's
  // blocks.
  void write(Film::WrittenAt when, FilmOutput& out);
  // Writes every film not yet written, in the films' order: the end of the program.
  void writeAll(FilmOutput& out);
  // The run ends early (stopped, or at its last ray-path drawing): the films of the whole run
  // (Film::wholeRun) are left out.
  void endEarly();
  // For a stopped run: whether a film is still to be written (one that is not streamed), and the
  // files and notes of the films of that time still to be written, in the films' order.
  bool anyUnwritten() const;
  std::vector<std::string> unwrittenFiles(Film::WrittenAt when) const;
  std::vector<std::string> unwrittenNotes(Film::WrittenAt when) const;
  bool failed() const;

 private:
  void write(std::size_t i, FilmOutput& out);

  std::vector<std::unique_ptr<Film>> films_;
  std::vector<bool> written_;
  FilmBlocks sequential_;
  std::int32_t sequentialRays_ = 0;
};

}  // namespace iceray::films
