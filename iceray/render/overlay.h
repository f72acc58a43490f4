// Marks drawn over a developed sky image, in the image's own projection and view: the altitude-
// azimuth grid (altitude every 10 degrees, azimuth every 15 from the sun's), the horizon and the
// sun's mark. Used by the program's --image-overlay and by the workbench's images.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "iceray/render/projection.h"

namespace iceray::render {

enum OverlayMark : unsigned { kOverlayGrid = 1, kOverlayHorizon = 2, kOverlaySun = 4 };

// The marks of a comma-separated list ("grid,horizon,sun"); nullopt with the fault in *error.
std::optional<unsigned> overlayMarks(std::string_view list, std::string* error);

// Draws the marks into 8-bit RGB pixels of the geometry's size (row after row); the sun at
// elevation sunElevation (degrees) in the azimuth the view's azimuths count from.
void drawOverlay(const ImageGeometry& g, double sunElevation, unsigned marks, std::vector<std::uint8_t>& rgb);

}  // namespace iceray::render
