// The sky chart: each finished ray's direction is turned into the viewing frame, projected
// (azimuthal equidistant or gnomonic), clipped to the viewing area, scaled to the drawing area and
// marked as a pixel, a PostScript dot or, in the recording run, an analysis hit. The same pipeline
// draws the boundary circle, the horizon and the elevation/azimuth grid, and the colour legend.
#pragma once

#include "iceray/films/chart/chart.h"
#include "iceray/films/chart/chartpoint.h"

namespace iceray {

// Computes the sines and cosines of the three view angles (once per run).
void setViewAngles(Chart& p);

// Marks a drawing position in the run's mode: a PostScript dot (drawn by the procedure `mark`), a
// pixel, or an analysis hit.
void markChartPoint(Chart& p, float px, float py, char mark = 'M');
// The same with the mark decided already (chartMark): a recorded ray's.
void markChartPoint(Chart& p, ChartMark kind, float px, float py, char mark = 'M');

// Projects and marks a direction.
void plotdir(Chart& p, const float d[3]);
// Marks the chart point (uplot, vplot).
void plotuv(Chart& p);

// The first nelev elevation circles, the first nazim azimuth lines, then the boundary circle.
void skygrid(Chart& p, std::int32_t nelev, std::int32_t nazim);

// One line per class with a weight above 1.0E-6: its colour swatch and its number.
void drawLegend(Chart& p);

}  // namespace iceray
