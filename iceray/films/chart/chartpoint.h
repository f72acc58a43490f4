// The chart point of a direction: the chart's projection and clipping (chartpoint.cpp).
#pragma once

#include "iceray/state.h"

namespace iceray {

// Turns direction d into the viewing frame and projects it: rayst.uplot, vplot. False (nothing
// set) when it lies behind the view, on the view axis or outside the projection's range.
bool projectDirection(IcerayState& s, const float d[3]);
// The same into (u, v), s unchanged.
bool chartPointOf(const IcerayState& s, const float d[3], float& u, float& v);

// projectDirection's chart point without its angle, for a film that needs only which pixel or
// area the point falls in: whether the direction is projected (exactly as projectDirection says),
// and if so (u, v) in double within err of projectDirection's float uplot, vplot. A decision that
// holds over the whole square [u - err, u + err] x [v - err, v + err] is the exact point's; one that
// does not, asks chartPointOf. See estimateChartPoint in chartpoint.cpp for the bound.
struct ChartPointEstimate {
  bool projected = false;
  double u = 0, v = 0, err = 0;
};
ChartPointEstimate estimateChartPoint(const IcerayState& s, const float d[3]);

// Drawing position (px, py) of the chart point (uplot, vplot); false outside the viewing area or
// where the point cannot be placed (beyond its PostScript field or the pixel integers).
bool chartPosition(const IcerayState& s, float& px, float& py);
// The same of the chart point (u, w).
bool chartPositionOf(const IcerayState& s, float u, float w, float& px, float& py);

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
// Whether every chart point of the viewing area can be placed on the page (chartPosition's fields).
bool areaFitsPage(const IcerayState& s);
// Whether the point of an estimate is a dot on the page (chartPosition's answer, in PostScript
// mode), computed exactly where the estimate does not decide it; d the estimated direction,
// areaFits: areaFitsPage(s).
bool isPageDot(const IcerayState& s, const ChartPointEstimate& e, const float d[3], bool areaFits);

}  // namespace iceray
