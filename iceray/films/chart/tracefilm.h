// The ray-trace file iceray.ray as a film: in the analysis' recording pass, every ray the chart
// marks as a hit (inside the analysis window, chartMark) is taken with its number and trace codes
// into the block; the blocks are merged in block order, each record written to the file as it
// comes, numbered as the chart numbers its magnified hits. The file is opened when the recording
// pass starts and closed when the film is written; a run that never gets there writes none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "iceray/films/film.h"

namespace textio {
class TextIO;
}

namespace iceray::films {

class TraceFileFilm final : public Film {
 public:
  // title1, title2: the parameter file's title records, as they head the file.
  TraceFileFilm(std::string title1, std::string title2) : title1_(std::move(title1)), title2_(std::move(title2)) {}

  std::unique_ptr<FilmBlock> makeBlock() const override;
  void take(const FinishedRay& ray, FilmBlock& block) const override;
  void merge(FilmBlock& block) override;
  void startPass(const IcerayState& s, FilmOutput& out) override;
  bool streamed() const override { return true; }
  void write(FilmOutput& out) override;
  std::vector<std::string> files() const override;
  std::vector<std::string> stoppedNotes() const override;

 private:
  std::string title1_, title2_;
  textio::TextIO* io_ = nullptr;  // while the file is open: the recording pass's
  bool opened_ = false;
  std::int32_t lfn_ = 0;  // records written
};

}  // namespace iceray::films
