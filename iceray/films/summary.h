// The run's reports on the console as films: the summary line of a layer run and the histogram of
// internal reflections of a fixed-count run. Their blocks hold nothing: what they report is the
// run's counters (engine/counters.h), which every worker counts for its block and the run merges in
// block order. They report on the whole run: a run that ends early leaves them out. The summary
// line is written while the chart is still open (on the screen it is part of the last picture),
// the histogram after the chart closed.
#pragma once

#include <cstdint>

#include "iceray/films/film.h"

namespace iceray::films {

class SummaryFilm final : public Film {
 public:
  enum class Report {
    Summary,    // "mean number of Hits=..." with the fractions of transmitted and reflected rays
    Histogram,  // the first 20 bins of the event histogram
  };
  // nray: the run's ray count, the summary's denominator.
  SummaryFilm(Report report, std::int32_t nray) : report_(report), nray_(nray) {}

  std::unique_ptr<FilmBlock> makeBlock() const override;
  void take(const FinishedRay&, FilmBlock&) const override {}
  void merge(FilmBlock&) override {}
  bool readsChartPoint() const override { return false; }
  WrittenAt writtenAt() const override { return report_ == Report::Summary ? WrittenAt::ChartOpen : WrittenAt::End; }
  bool wholeRun() const override { return true; }
  void write(FilmOutput& out) override;
  std::vector<std::string> files() const override { return {}; }
  std::vector<std::string> stoppedNotes() const override { return {}; }

 private:
  Report report_;
  std::int32_t nray_;
};

}  // namespace iceray::films
