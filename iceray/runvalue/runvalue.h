// The run value: everything that describes one run of iceray, built once (from the parameter file
// and the command line by readRunSpec, runvalue/parfile.h; later from a scene file or a request),
// validated once, and read-only while the rays are traced. The engine and the films read it; the
// text layer, the graphics and the console stay with the driver.
//
// How a new piece plugs in: a reader of another description (a scene file, a request) builds a
// RunSpec and calls validateRunSpec and deriveRunSpec on it, as readRunSpec does. A new crystal kind
// adds its description to CrystalClasses (the tracer's crystal set-up, engine/tracer.h, picks it up
// by class); a new sampler (an orientation law, a light source) adds its parameters to the group it
// belongs to and is drawn by a function of uniform numbers in the engine; a new output adds what it
// needs to Outputs and one film (films/film.h). Names follow the parameter file's (wclass, hclass,
// tau, ...).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "iceray/state.h"
#include "platform/elementary_pairs.h"
#include "platform/random.h"

namespace iceray {

struct SceneCrystals;
struct PacketRun;

// The eleven crystal classes: weights, shapes and orientation laws. Arrays are 0-based: class k
// (from 1) is at [k - 1].
struct CrystalClasses {
  float wclass[kClasses] = {};  // weights as read; deriveRunSpec normalises them to sum 1
  float cumw[kClasses] = {};    // cumulative weights for the class draw (derived)
  float hclass[kClasses] = {};  // ratio of the crystal (of the middle part of a composite one)
  float hvar1[kClasses] = {};   // end ratios of the composite classes
  float hvar3[kClasses] = {};
  float ang1[kClasses] = {};    // orientation law parameters, degrees
  float ang2[kClasses] = {};
  std::int32_t colcls[kClasses] = {1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15};  // screen colour per class
};

// The light: the sun's elevation and disk, and the refractive indices of the three colours.
struct Light {
  float sunel = 0;            // solar elevation, degrees (as read)
  float sinel = 0, cosel = 0;  // derived
  float rsun = 0;             // radius of the solar disk, radians
  float rnwave[3] = {1.331f, 1.337f, 1.343f};
  float rindex = 1.331f;  // every ray's index but a spectral run's and colour mode 2's (a scene's [light] index)
  // Derived: the direction of the sun's centre, the angles of the central sun ray and their sines
  // and cosines.
  float sun[3] = {0, 0, 0};
  float sunPhi = 0, sunTheta = 0;
  float sunCosTheta = 0, sunSinTheta = 0, sunCosPhi = 0, sunSinPhi = 0;
  // sin and cos of the tilt delta = rsun*sqrt(k/32768) for each value k/32768 a uniform number can
  // take: the same bits as the calls, looked up (side by side: one cache line per lookup).
  platform::SinCos sunDisk[platform::Random::kSteps] = {};
};

// Multiple scattering: tau > 0 the optical thickness of a layer of crystals (a random walk), tau <= 0
// a fixed count |tau| of crystals per ray.
struct Scattering {
  float tau = 0;
};

// The view of the chart: projection, viewing area (chart units; 1 = 90 degrees off the view axis)
// and view angles (degrees).
struct View {
  std::int32_t iproj = 0;  // 0 gnomonic, else azimuthal equidistant
  float umin = 0, umax = 0, vmin = 0, vmax = 0;
  float velev = 0, vazim = 0, vroll = 0;
};

// The chart asked for by the parameter file: colours, horizon and grid, PostScript or the screen,
// the ray-path drawings.
struct ChartSpec {
  std::int32_t ifgcol = 0, ibgcol = 0, icolmod = 0;
  std::int32_t ihoriz = 0, igrid = 0;
  std::int32_t ips = 0;
  std::int32_t idraw = 0;
  std::int32_t nrdraw[kDrawings] = {};
  // --chart none: no chart at all (no iceray.ps, no screen), for runs that want only the images.
  bool chartless = false;
  bool postscript() const { return ips == Viewst::kPostscript; }
};

// The physical models of a run (command-line options).
struct Models {
  std::int32_t physical = 0;      // the physical polarisation model (Jones vectors)
  std::int32_t birefringent = 0;  // birefringent ice (implies physical)
  bool spectral = false;          // a wavelength per ray from the solar spectrum
};

// The outputs asked for beside the chart (command-line options).
struct Outputs {
  std::optional<std::string> image, imageLinear;  // sky image (PNG, 16-bit linear PNG)
  std::int32_t imageWidth = 0, imageHeight = 1024;
  std::optional<std::string> projection;  // unset: the chart's
  double exposure = 1.0;
  unsigned imageOverlay = 0;  // render::OverlayMark bits drawn over the 8-bit image
  std::optional<std::string> stokesFile, polarisationImage;
  // Ray paths: --path patterns, --image-layer NAME=PATTERN, --image-paths with --paths-top,
  // --paths-report with --region (elevation, azimuth, inner and outer radius, degrees).
  std::vector<std::string> pathPatterns;
  std::vector<std::pair<std::string, std::string>> imageLayers;
  std::optional<std::string> imagePaths, pathsReport;
  std::int32_t pathsTop = 8;
  std::optional<std::array<double, 4>> region;
  // A scene's path selections by population, indexed as the paths number the populations
  // (RunSpec::populationNames); empty when no population has one or no output is filtered.
  std::vector<std::vector<std::string>> populationPaths;
  bool wantsImage() const { return image.has_value() || imageLinear.has_value(); }
  bool wantsPaths() const {
    return !pathPatterns.empty() || !imageLayers.empty() || imagePaths.has_value() || pathsReport.has_value() ||
           !populationPaths.empty();
  }
  bool wantsStokes() const { return stokesFile.has_value() || polarisationImage.has_value(); }
};

// Lines of the parameter file on which the checked groups ended (the group's line in the usual
// layout), named by the parameter checks.
struct ParLines {
  std::int64_t wclass = 9, hclass = 10, ang1 = 11, ang2 = 12, hvar1 = 13, hvar3 = 14;
  std::int64_t tau = 18, sunel = 19, nray = 20, bounds = 24;
  std::string file = "iceray.par";  // the parameter file as named (--par), for the messages
};

struct RunSpec {
  // The run's title (the parameter file's two titles, trailing blanks trimmed), for the films. The
  // titles as records of the text layer stay with the driver.
  std::string title;
  CrystalClasses crystals;
  Light light;
  Scattering scattering;
  View view;
  ChartSpec chart;
  std::int32_t nray = 0;
  std::int16_t iseed = 0;
  Models models;
  Outputs outputs;
  // 0: the sequential run; N >= 1: N workers.
  std::int32_t threads = 0;
  // Cores the run may use for the end-of-run work whose result does not depend on the thread count
  // (developing the images): the workers' count, or in the sequential run the cores at hand.
  std::int32_t finishingThreads = 1;
  ParLines lines;
  Consts consts;  // pi, raddeg and the other start-up constants
  // A scene with convex crystals or a list of wavelengths: its populations, drawn in place of the
  // classes (scenetracer.h); none for the parameter file and a scene of class presets only.
  std::shared_ptr<const SceneCrystals> scene;
  // The names of the run's populations, by the index a ray's path records for its crystals
  // (paths/path.h): a scene's populations (with scene: in its order; without: by class); empty
  // for the parameter file, whose classes are class1 to class11.
  std::vector<std::string> populationNames;
  // The SIMD walk of such a scene (engine/packetrun.h), when the run takes it (--walk).
  std::shared_ptr<const PacketRun> packet;
};

}  // namespace iceray
