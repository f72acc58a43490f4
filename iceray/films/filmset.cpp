/*
 * Drives a run's films through taking, merging and writing. films_, written_ and sequential_ share
 * one index, and so does a FilmBlocks list, so films have to be added before makeBlocks() is
 * called. A parallel run passes each block list through both mergeInOrder() and mergeShared(),
 * which split the films between them, and then clear(). The sequential run merges by
 * flushSequential() alone.
 */
#include "iceray/films/filmset.h"

namespace iceray::films {

void FilmSet::add(std::unique_ptr<Film> film) {
  // The block is made first because film is null once it has been moved into films_.
  sequential_.push_back(film->makeBlock());
  films_.push_back(std::move(film));
  written_.push_back(false);
}

FilmBlocks FilmSet::makeBlocks() const {
  FilmBlocks blocks;
  for (const auto& f : films_) blocks.push_back(f->makeBlock());
  return blocks;
}

bool FilmSet::readsChartPoint() const {
  for (const auto& f : films_)
    if (f->readsChartPoint()) return true;
  return false;
}

void FilmSet::mergeInOrder(FilmBlocks& blocks) {
  for (std::size_t i = 0; i < films_.size(); ++i)
    if (!films_[i]->mergesShared()) films_[i]->merge(*blocks[i]);
}

void FilmSet::mergeShared(FilmBlocks& blocks) const {
  for (std::size_t i = 0; i < films_.size(); ++i)
    if (films_[i]->mergesShared()) films_[i]->mergeShared(*blocks[i]);
}

void FilmSet::clear(FilmBlocks& blocks) const {
  for (auto& b : blocks) b->clear();
}

void FilmSet::takeSequential(const FinishedRay& ray) {
  take(ray, sequential_);
  // The count rises before the test, so the 4096th ray is merged at once and no more than 4096
  // wait.
  if (++sequentialRays_ >= kSequentialBlockRays) flushSequential();
}

void FilmSet::flushSequential() {
  for (std::size_t i = 0; i < films_.size(); ++i) {
    // With one thread, merge() serves the films that merge shared as well.
    films_[i]->merge(*sequential_[i]);
    sequential_[i]->clear();
  }
  sequentialRays_ = 0;
}

void FilmSet::write(std::size_t i, FilmOutput& out) {
  if (written_[i]) return;
  // Set before writing, so a film whose write() throws is not written again by a later writeAll().
  written_[i] = true;
  films_[i]->write(out);
}

void FilmSet::write(Film::WrittenAt when, FilmOutput& out) {
  flushSequential();
  for (std::size_t i = 0; i < films_.size(); ++i)
    if (films_[i]->writtenAt() == when) write(i, out);
}

void FilmSet::startPass(const IcerayState& s, FilmOutput& out) {
  for (auto& f : films_) f->startPass(s, out);
}

void FilmSet::writeAll(FilmOutput& out) {
  flushSequential();
  for (std::size_t i = 0; i < films_.size(); ++i) write(i, out);
}

void FilmSet::endEarly() {
  // Marking these films as written is enough to make both write paths and the unwritten lists pass
  // over them.
  for (std::size_t i = 0; i < films_.size(); ++i)
    if (films_[i]->wholeRun()) written_[i] = true;
}

bool FilmSet::anyUnwritten() const {
  for (std::size_t i = 0; i < films_.size(); ++i)
    if (!written_[i] && !films_[i]->streamed()) return true;
  return false;
}

std::vector<std::string> FilmSet::unwrittenFiles(Film::WrittenAt when) const {
  std::vector<std::string> v;
  for (std::size_t i = 0; i < films_.size(); ++i)
    if (!written_[i] && films_[i]->writtenAt() == when)
      for (const std::string& f : films_[i]->files()) v.push_back(f);
  return v;
}

std::vector<std::string> FilmSet::unwrittenNotes(Film::WrittenAt when) const {
  std::vector<std::string> v;
  for (std::size_t i = 0; i < films_.size(); ++i)
    if (!written_[i] && films_[i]->writtenAt() == when)
      for (const std::string& n : films_[i]->stoppedNotes()) v.push_back(n);
  return v;
}

bool FilmSet::failed() const {
  for (const auto& f : films_)
    if (f->failed()) return true;
  return false;
}

}  // namespace iceray::films
