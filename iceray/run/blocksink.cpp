#include "iceray/run/blocksink.h"

#include "iceray/films/chart/chartpoint.h"

namespace iceray::run {

void BlockSink::rayFinished(IcerayState& s) {
  if (!chartPoints_) {
    const ChartPointEstimate e = estimateChartPoint(s, s.rayst.av3);
    const films::FinishedRay ray{s, false, &e};
    if (films_ != nullptr) films_->take(ray, buf_.films);
    if (sequentialFilms_ != nullptr) sequentialFilms_->takeSequential(ray);
    chart_.unwrittenRayFinished(s, e);
    return;
  }
  const bool projected = projectDirection(s, s.rayst.av3);
  if (films_ != nullptr) films_->take({s, projected}, buf_.films);
  if (sequentialFilms_ != nullptr) sequentialFilms_->takeSequential({s, projected});
  chart_.rayFinished(s, projected);
}

}  // namespace iceray::run
