// Summary line and event histogram.
#include "iceray/films/summary.h"

#include <span>

namespace iceray {

void writeSummary(Chart& p) {
  static const textio::Format f(
      "(1X,'mean number of Hits=',F5.2,'    transmitted = ',F6.4,'    reflected = ',F5.3)");
  const auto& d = p.d;
  float hits = 0.0f, trans = 0.0f, refl = 0.0f;
  if (p.spec.nray != 0) {  // a run of no rays prints zeros
    const auto n = static_cast<float>(p.spec.nray);
    hits = static_cast<float>(d.counters.nhitsum) / n;
    trans = static_cast<float>(d.counters.ntrans) / n;
    refl = static_cast<float>(d.counters.nrefl) / n;
  }
  p.io.write(textio::kConsole, f, {hits, trans, refl});
}

void writeHistogram(Chart& p) {
  static const textio::Format f("(/,/,5X,'Number of events with 0,1,2,...internal reflections',/,(3X,10I6),/)");
  p.io.write(textio::kConsole, f, {std::span<const std::int32_t>(p.d.counters.nevent, kHistogramBins)});
}

}  // namespace iceray
