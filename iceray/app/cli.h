// The command line of iceray: the options, parsed by one parser into the run's Settings, which main
// hands to the driver. With no options the Settings are the defaults and the run is the one the
// parameter file alone describes. A new option is one line in addOptions (cli.cpp) and one field
// here.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace iceray {

// --threads auto (or 0): one worker per hardware core.
inline constexpr int kAllCores = -1;
// Largest --threads N accepted.
inline constexpr int kMaxThreads = 1024;
// More workers than this many per usable core only contend: --threads is cut down to it.
inline constexpr int kThreadsPerCore = 2;
// The range of --exposure: a factor of a million either way (20 stops) keeps the developing finite.
inline constexpr double kMinExposure = 1e-6, kMaxExposure = 1e6;

struct Settings {
  // --par FILE: the parameter file; unset: iceray.par in the current directory.
  std::optional<std::string> parFile;
  // --scene FILE: the run a scene file describes, in place of the parameter file; --print-scene:
  // write the scene of the parameter file on standard output and end (iceray/scene/).
  std::optional<std::string> sceneFile;
  bool printScene = false;
  // --rays N: replaces the number of rays of the parameter file (its line 20).
  std::optional<std::int32_t> rays;
  // --progress / --quiet: the progress line on standard error; by default only on a terminal.
  enum class Progress { Auto, Always, Never } progress = Progress::Auto;
  // --quiet also leaves out the ray count of PostScript mode and the closing stop line.
  bool quiet = false;
  // --chart none: no chart at all (no iceray.ps, no screen), for runs that want only the images.
  enum class Chart { Auto, None } chart = Chart::Auto;
  // --threads N: 0 = not given (the sequential run), kAllCores, or N >= 1 workers. Read by the
  // parallel engine.
  int threads = 0;
  // --polarisation MODEL: carried (the default optics' polarisation vector) or physical (Jones
  // vectors, iceray/crystal/polarisation.h); --birefringence: ice uniaxial, implies physical.
  enum class Polarisation { Carried, Physical } polarisation = Polarisation::Carried;
  bool birefringence = false;
  // --stokes FILE.fits: the Stokes cube of the chart's rays; --polarisation-image FILE.png: their
  // degree of linear polarisation as a picture.
  std::optional<std::string> stokesFile, polarisationImage;
  // Sky image (iceray/films/imagefilm.h): --image FILE.png, --image-linear FILE (16-bit linear PNG),
  // --image-size WxH or H (imageWidth 0: from the viewing area), --projection (unset: the chart's),
  // --exposure F (a factor on the automatic exposure), --spectral (a wavelength per ray).
  std::optional<std::string> image, imageLinear;
  std::int32_t imageWidth = 0, imageHeight = 1024;
  std::optional<std::string> projection;  // checked: one of render::projectionFromName's names
  double exposure = 1.0;
  unsigned imageOverlay = 0;  // --image-overlay grid,horizon,sun: render::OverlayMark bits
  bool spectral = false;
  // --walk: the walk of a scene's convex crystals: the scalar convex walk, or the packet walk in
  // SIMD lanes (iceray/packetrun.h) on the widest path the processor has (Simd, the default) or on
  // a path named for tests and comparisons (simd-scalar, simd-sse2, simd-avx2).
  enum class Walk { Scalar, Simd, SimdScalar, SimdSse2, SimdAvx2 } walk = Walk::Simd;
  bool walkGiven = false;

  // Ray paths (iceray/pathoutputs.h): --path PATTERN (repeatable), --image-layer NAME=PATTERN
  // (repeatable), --image-paths FILE.png with --paths-top K, --paths-report FILE.csv|.json with
  // --region ELEV,AZIM,RADIUS (region: elevation, azimuth, inner and outer radius in degrees).
  std::vector<std::string> pathPatterns;
  std::vector<std::pair<std::string, std::string>> imageLayers;
  std::optional<std::string> imagePaths, pathsReport;
  std::int32_t pathsTop = 8;
  std::optional<std::array<double, 4>> region;

  bool wantsPaths() const {
    return !pathPatterns.empty() || !imageLayers.empty() || imagePaths.has_value() || pathsReport.has_value();
  }
  bool wantsImage() const { return image.has_value() || imageLinear.has_value(); }
  std::string parPath() const { return parFile.value_or("iceray.par"); }
  // Whether to show the progress line, given whether standard error is a terminal.
  bool showProgress(bool stderrIsTerminal) const {
    return progress == Progress::Always || (progress == Progress::Auto && stderrIsTerminal);
  }
};

struct CommandLine {
  Settings settings;
  // Set when the program should end at once with this status: 0 after --help or --version
  // (printed on out), 2 after a bad command line (one line and the usage hint on err).
  std::optional<int> exitStatus;
};

CommandLine parseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// Why two of the outputs named in the settings, or an output and an input (the parameter file,
// the font, the program's own files), are the same file: one line such as "--image and --stokes
// name the same file a.png"; empty when all are distinct. Names are compared by their directory
// resolved (./a.png is a.png) and their last part as given (a symlink is replaced, not followed).
std::string outputCollision(const Settings& settings);

// Where loadfont looks for helvb.fon in a run with --par: beside the parameter file, the current
// directory, then where the program is installed.
std::vector<std::string> fontFiles(const Settings& settings);

// The file an --image-layer NAME writes: "ring" or "ring.png" with ".png" or "-linear.png".
std::string layerFileName(const std::string& name, const std::string& suffix);

// The line that follows the text layer's report when the parameter file cannot be found.
std::string missingParameterFileHint(const Settings& settings);

}  // namespace iceray
