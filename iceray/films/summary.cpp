// Summary line and event histogram.
#include "iceray/films/summary.h"

#include <span>

#include "textio/textio.h"

namespace iceray::films {

namespace {

struct NoBlock final : FilmBlock {
  void clear() override {}
};

void writeSummary(FilmOutput& out, std::int32_t nray) {
  static const textio::Format f(
      "(1X,'mean number of Hits=',F5.2,'    transmitted = ',F6.4,'    reflected = ',F5.3)");
  const RunCounters& c = out.counters;
  float hits = 0.0f, trans = 0.0f, refl = 0.0f;
  if (nray != 0) {  // a run of no rays prints zeros
    const auto n = static_cast<float>(nray);
    hits = static_cast<float>(c.nhitsum) / n;
    trans = static_cast<float>(c.ntrans) / n;
    refl = static_cast<float>(c.nrefl) / n;
  }
  out.io.write(textio::kConsole, f, {hits, trans, refl});
}

void writeHistogram(FilmOutput& out) {
  static const textio::Format f("(/,/,5X,'Number of events with 0,1,2,...internal reflections',/,(3X,10I6),/)");
  out.io.write(textio::kConsole, f, {std::span<const std::int32_t>(out.counters.nevent, kHistogramBins)});
}

}  // namespace

std::unique_ptr<FilmBlock> SummaryFilm::makeBlock() const { return std::make_unique<NoBlock>(); }

void SummaryFilm::write(FilmOutput& out) {
  if (report_ == Report::Summary)
    writeSummary(out, nray_);
  else
    writeHistogram(out);
}

}  // namespace iceray::films
