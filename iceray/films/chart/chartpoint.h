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

}  // namespace iceray
