// The run value as the state groups hold it: the chart's state and a worker's start from the
// parameters of the run (shapes, sun elevation, seed, view, colours, modes, drawings, constants).
// The derived values that the state groups also hold (sinel, cosel, the view-angle sines and
// cosines) are set where the chart is set up.
#pragma once

#include "iceray/runvalue/runvalue.h"
#include "iceray/state.h"

namespace iceray {

void applyRunSpec(const RunSpec& runSpec, IcerayState& s);

}  // namespace iceray
