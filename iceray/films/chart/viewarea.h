// The analysis window: after the first run of an analysis the user reads pixel coordinates off a
// ruler laid over the chart and types two corners; the recording run then shows the rays found
// inside the window magnified so that the window fills the screen, each with its number.
#pragma once

#include <cstdint>

#include "iceray/films/chart/chart.h"

namespace iceray {

// The dialog on the finished chart; sets the window, ianal = 9, and draws the magnified frame.
void viewarea(Chart& p);

// Recording run: a hit at drawing position (px, py), inside the window, is drawn magnified with
// its number (the number of its record in iceray.ray, counted here as the ray-trace film counts).
void markAnalysisHit(Chart& p, float px, float py);

// Draws lfn as text with no leading blanks at pixel (ix, iy).
void hitlabel(Chart& p, std::int32_t ix, std::int32_t iy);

}  // namespace iceray
