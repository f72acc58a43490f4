// End-of-run results on the console: the summary line of a layer run and the histogram of
// internal reflections of a fixed-count run.
#pragma once

#include "iceray/films/chart/chart.h"

namespace iceray {

// "mean number of Hits=..." with the fractions of transmitted and reflected rays.
void writeSummary(Chart& p);
// The first 20 bins of the event histogram.
void writeHistogram(Chart& p);

}  // namespace iceray
