// The chart's view as the image films see it: its projection, view angles and viewing area as
// image settings, so that the sky image and the Stokes cube frame the sky as the chart does.
#pragma once

#include "iceray/render/projection.h"
#include "iceray/runvalue/runvalue.h"
#include "iceray/state.h"

namespace iceray::films {

// The chart's projection: iproj 0 gnomonic, any other value equidistant.
render::Projection chartProjection(const IcerayState& s);

// The chart's projection, view angles and viewing area, at the image size of the outputs.
render::ImageSettings chartImageSettings(const IcerayState& s, const Outputs& outputs);

}  // namespace iceray::films
