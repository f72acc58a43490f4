// Marks drawn over a developed sky image, in the image's own projection and view: the altitude-
// azimuth grid (altitude every 10 degrees, azimuth every 15 from the sun's), the horizon and the
// sun's mark, a scale bar of degrees at the view's centre and the run's title. Used by the program's
// --image-overlay and by the workbench's images.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "iceray/render/projection.h"

namespace iceray::render {

enum OverlayMark : unsigned {
  kOverlayGrid = 1,
  kOverlayHorizon = 2,
  kOverlaySun = 4,
  kOverlayScale = 8,
  kOverlayTitle = 16
};

// The marks of a comma-separated list ("grid,horizon,sun,scale,title"); nullopt with the fault in
// *error.
std::optional<unsigned> overlayMarks(std::string_view list, std::string* error);

// Draws the marks into 8-bit RGB pixels of the geometry's size (row after row); the sun at
// elevation sunElevation (degrees) in the azimuth the view's azimuths count from. The scale bar
// (lower left) spans a round number of degrees at the view's centre, with its label; the title
// (upper left) is `title`, in the display's 8x16 character set (Latin-1), nothing when empty.
void drawOverlay(const ImageGeometry& g, double sunElevation, unsigned marks, std::vector<std::uint8_t>& rgb,
                 const std::string& title = {});

// The scale bar's span (degrees) and length (pixels) in an image: the largest of 1, 2, 5, 10, 20,
// 45 and 90 degrees whose bar at the view's centre is at most a third of the image's width.
struct ScaleBar {
  int degrees = 1;
  int pixels = 0;
};
ScaleBar scaleBarOf(const ImageGeometry& g);

}  // namespace iceray::render
