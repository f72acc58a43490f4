// The chart point of a direction: the chart's projection and clipping (chartpoint.cpp).
#pragma once

#include "iceray/state.h"

namespace iceray {

// Turns direction d into the viewing frame and projects it: rayst.uplot, vplot. False (nothing
// set) when it lies behind the view, on the view axis or outside the projection's range.
bool projectDirection(IcerayState& s, const float d[3]);
// Drawing position (px, py) of the chart point (uplot, vplot); false outside the viewing area or
// where the point cannot be placed (beyond its PostScript field or the pixel integers).
bool chartPosition(const IcerayState& s, float& px, float& py);

// Is drawing position (px, py) inside the analysis window (ix1, iy1)-(ix2, iy2)?
bool inAnalysisWindow(const Viewst& v, float px, float py);

// What a chart point at drawing position (px, py) becomes in the chart's mode: a dot on the page,
// a pixel on the screen, or in the analysis' recording pass a hit (inside the analysis window,
// written to iceray.ray and drawn magnified) or nothing (outside it). The one place the chart
// decides it: the workers' recorders, the ray-trace file and the chart's own marks ask here.
enum class ChartMark { PageDot, ScreenDot, AnalysisHit, None };
ChartMark chartMark(const Viewst& v, float px, float py);
// The mark of a finished ray (`projected`: projectDirection succeeded on s), with its drawing
// position in (px, py) when it is not None.
ChartMark chartMarkOfRay(const IcerayState& s, bool projected, float& px, float& py);

}  // namespace iceray
