// The polarisation options wired into a run: the polarisation model the crystal walk uses, and the
// Stokes image of the chart's rays with its two files, the FITS cube (--stokes) and the picture of
// the degree of linear polarisation (--polarisation-image). The image has the chart's view, viewing
// area and projection (the cube's world coordinates are written for the chart's two projections),
// and the size of --image-size (stokesGeometry).
#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "iceray/cli.h"
#include "iceray/program.h"
#include "iceray/render/stokessink.h"

namespace iceray {

// The picture shows the degree of linear polarisation from 0 to this (higher saturates), each
// pixel that of the smallest square centred on it (up to 2 kPictureHalfBox + 1 pixels a side)
// that holds kPictureMinRays rays: the degree of n rays scatters by about 0.7 / sqrt(n), 1.6 %
// here. Pixels without such a square stay black.
inline constexpr float kPictureMaxDegree = 0.25f;
inline constexpr int kPictureHalfBox = 12;
inline constexpr float kPictureMinRays = 2000.0f;

struct StokesOutputs {
  explicit StokesOutputs(const render::ImageGeometry& g) : image(g) {}
  render::StokesImage image;
  std::optional<std::string> fitsPath, picturePath;
  // The pixel solid angles of the cube, computed on threads of their own while the rays are
  // traced, so that closing the cube (after a stop too) does not wait for them.
  std::future<std::vector<double>> solidAngles;
  bool written = false;
  bool failed = false;  // a file could not be written (said on the error output)
};

// polphys from the options: the physical model, birefringent ice.
void selectPolarisationModel(IcerayState& s, const Settings& settings);

// The geometry of the Stokes image: the chart's view, viewing area and projection (after the
// chart's own set-up, which widens the viewing area of a PostScript page), the size of
// --image-size (1024 tall, the width from the viewing area, unless given).
std::optional<render::ImageGeometry> stokesGeometry(const Program& p, const Settings& settings, std::string* error);

// The Stokes image of the run when a file of it was asked for, else null. Ends the program (status
// 1, a note on the error output) when the chart's viewing area makes no image.
std::unique_ptr<StokesOutputs> makeStokesOutputs(const Program& p, const Settings& settings);

// The header keywords of the cube: its projection as world coordinates (azimuth from the sun and
// elevation of the sky point the light comes from), the field and the run.
std::vector<render::FitsKeyword> stokesKeywords(const Program& p, const render::ImageGeometry& g);

// Writes the files of p.stokes once, after the chart's run (not the analysis' recording run); a
// file that cannot be written is a WRITE report (exit status 1), as for every output.
void writeStokesOutputs(Program& p);

}  // namespace iceray
