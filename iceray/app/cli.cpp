#include "iceray/app/cli.h"

#include <cmath>
#include <limits>

#include "cli/conventions.h"
#include "iceray/paths/classifier.h"
#include "iceray/paths/pattern.h"
#include "iceray/render/pathimage.h"
#include "iceray/render/overlay.h"
#include "iceray/render/projection.h"

namespace iceray {

namespace {

// --image-size: "WxH" or a height alone, each side 1 to 16384.
void parseImageSize(const std::string& v, Settings& s) {
  const auto x = v.find_first_of("xX");
  auto side = [&](std::string_view t) -> std::int32_t {
    const auto c = cli::parseCount(t, 16384);
    if (!c.value || *c.value < 1)
      throw CLI::ValidationError("--image-size", "\"" + v + "\" is not WxH or H with sides 1 to 16384");
    return static_cast<std::int32_t>(*c.value);
  };
  if (x == std::string::npos) {
    s.imageWidth = 0;
    s.imageHeight = side(v);
  } else {
    s.imageWidth = side(std::string_view(v).substr(0, x));
    s.imageHeight = side(std::string_view(v).substr(x + 1));
  }
}

void addImageOptions(CLI::App& app, Settings& s) {
  app.add_option("--image", s.image, "also write a sky image of the chart's rays (8-bit sRGB PNG)")->type_name("FILE.png");
  app.add_option("--image-linear", s.imageLinear, "also write the image's linear radiance (16-bit PNG)")->type_name("FILE");
  app.add_option_function<std::string>(
         "--image-size", [&s](const std::string& v) { parseImageSize(v, s); },
         "image size in pixels; a height alone takes the width from the viewing area (default 1024)")
      ->type_name("WxH|H");
  app.add_option_function<std::string>(
         "--projection",
         [&s](const std::string& v) {
           if (!render::projectionFromName(v))
             throw CLI::ValidationError("--projection", "\"" + v + "\" is not equidistant, gnomonic, equal-area or stereographic");
           s.projection = v;
         },
         "projection of the image: equidistant, gnomonic, equal-area, stereographic (default: the chart's)")
      ->type_name("NAME");
  app.add_option_function<std::string>(
         "--exposure",
         [&s](const std::string& v) {
           char* end = nullptr;
           const double f = std::strtod(v.c_str(), &end);
           if (v.empty() || *end != '\0' || !std::isfinite(f) || !(f > 0.0))
             throw CLI::ValidationError("--exposure", "\"" + v + "\" is not a positive number");
           s.exposure = f;
         },
         "factor on the image's automatic exposure (default 1)")
      ->type_name("F");
  app.add_option_function<std::string>(
         "--image-overlay",
         [&s](const std::string& v) {
           std::string error;
           const auto marks = render::overlayMarks(v, &error);
           if (!marks) throw CLI::ValidationError("--image-overlay", error);
           s.imageOverlay = *marks;
         },
         "draw marks over the image: any of grid, horizon, sun, comma-separated")
      ->type_name("LIST");
  app.add_flag("--spectral", s.spectral,
               "a wavelength per ray from the solar spectrum, ice's index at it; image in colour, chart by band");
}

// A pattern's syntax (its population names are looked up once the run's populations are known).
void checkPattern(const std::string& option, const std::string& text) {
  paths::PopulationNames names = paths::parameterFilePopulations();
  // Any name before a ':' passes here.
  for (std::size_t i = 0; (i = text.find(':', i)) != std::string::npos; ++i) {
    std::size_t b = text.find_last_of(">!=", i);
    b = b == std::string::npos ? 0 : b + 1;
    names.push_back(text.substr(b, i - b));
  }
  std::string error;
  if (!paths::Pattern::parse(text, names, &error)) throw CLI::ValidationError(option, error);
}

// --region ELEV,AZIM,RADIUS or ELEV,AZIM,INNER-OUTER (degrees).
std::array<double, 4> parseRegion(const std::string& v) {
  auto bad = [&] {
    return CLI::ValidationError("--region", "\"" + v + "\" is not ELEV,AZIM,RADIUS or ELEV,AZIM,INNER-OUTER (degrees)");
  };
  auto number = [&](const std::string& t) {
    char* end = nullptr;
    const double x = std::strtod(t.c_str(), &end);
    if (t.empty() || *end != '\0' || !std::isfinite(x)) throw bad();
    return x;
  };
  const auto c1 = v.find(','), c2 = c1 == std::string::npos ? c1 : v.find(',', c1 + 1);
  if (c2 == std::string::npos || v.find(',', c2 + 1) != std::string::npos) throw bad();
  std::array<double, 4> r{};
  r[0] = number(v.substr(0, c1));
  r[1] = number(v.substr(c1 + 1, c2 - c1 - 1));
  const std::string radius = v.substr(c2 + 1);
  const auto dash = radius.find('-', 1);
  r[2] = dash == std::string::npos ? 0.0 : number(radius.substr(0, dash));
  r[3] = number(dash == std::string::npos ? radius : radius.substr(dash + 1));
  if (r[0] < -90.0 || r[0] > 90.0 || r[2] < 0.0 || r[3] <= r[2] || r[3] > 180.0) throw bad();
  return r;
}

void addPathOptions(CLI::App& app, Settings& s) {
  app.add_option_function<std::vector<std::string>>(
         "--path",
         [&s](const std::vector<std::string>& all) {
           for (const std::string& v : all) checkPattern("--path", v);
           s.pathPatterns = all;
         },
         "only rays of this path reach the images and the Stokes cube (repeatable: any of them;\n"
         "                              !PATTERN: none of them), e.g. 3-5, =3-5, 3-*-5, class2:1-3")
      ->type_name("PATTERN")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option_function<std::vector<std::string>>(
         "--image-layer",
         [&s](const std::vector<std::string>& all) {
           if (all.size() > static_cast<std::size_t>(paths::kMaxLayers))
             throw CLI::ValidationError("--image-layer", "at most " + std::to_string(paths::kMaxLayers) + " layers");
           s.imageLayers.clear();
           for (const std::string& v : all) {
             const auto eq = v.find('=');
             if (eq == std::string::npos || eq == 0)
               throw CLI::ValidationError("--image-layer", "\"" + v + "\" is not NAME=PATTERN");
             checkPattern("--image-layer", v.substr(eq + 1));
             s.imageLayers.emplace_back(v.substr(0, eq), v.substr(eq + 1));
           }
         },
         "also write the sky image of the rays of PATTERN alone to NAME.png (repeatable)")
      ->type_name("NAME=PATTERN")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--image-paths", s.imagePaths, "write the image by path: the brightest paths each in its own hue, with a legend")
      ->type_name("FILE.png");
  app.add_option_function<std::string>(
         "--paths-top",
         [&s](const std::string& v) {
           const auto c = cli::parseCount(v, render::PathImage::kMaxHues);
           if (!c.value || *c.value < 1)
             throw CLI::ValidationError("--paths-top", "\"" + v + "\" is not 1 to " + std::to_string(render::PathImage::kMaxHues));
           s.pathsTop = static_cast<std::int32_t>(*c.value);
         },
         "paths in their own hue in --image-paths (default 8)")
      ->type_name("K");
  app.add_option_function<std::string>(
         "--paths-report",
         [&s](const std::string& v) {
           const bool csv = v.size() > 4 && v.compare(v.size() - 4, 4, ".csv") == 0;
           const bool json = v.size() > 5 && v.compare(v.size() - 5, 5, ".json") == 0;
           if (!csv && !json) throw CLI::ValidationError("--paths-report", "\"" + v + "\" ends neither in .csv nor in .json");
           s.pathsReport = v;
         },
         "write the census of path classes (CSV or JSON by the suffix)")
      ->type_name("FILE");
  app.add_option_function<std::string>(
         "--region", [&s](const std::string& v) { s.region = parseRegion(v); },
         "the census of the rays from the disc (or ring INNER-OUTER) around that sky point only")
      ->type_name("ELEV,AZIM,RADIUS");
}

void addOptions(CLI::App& app, Settings& s) {
  app.set_help_flag("-h,--help", "print this help and exit");
  app.add_option("-p,--par", s.parFile, "read FILE instead of ./iceray.par; outputs stay here")->type_name("FILE");
  app.add_option("--scene", s.sceneFile, "run the scene FILE describes (TOML) instead of a parameter file")->type_name("FILE");
  app.add_flag("--print-scene", s.printScene, "write the scene of the parameter file on standard output and exit");
  app.add_option_function<std::string>(
         "-n,--rays",
         [&s](const std::string& v) {
           const auto c = cli::parseCount(v, std::numeric_limits<std::int32_t>::max());
           if (!c.value) throw CLI::ValidationError("--rays", c.error);
           s.rays = static_cast<std::int32_t>(*c.value);
         },
         "number of rays in place of line 20 (e.g. 1e7, 10M, 2_000_000)")
      ->type_name("N");
  app.add_flag_callback("-q,--quiet", [&s] { s.progress = Settings::Progress::Never; }, "no progress line");
  app.add_flag_callback("--progress", [&s] { s.progress = Settings::Progress::Always; },
                        "progress line even when standard error is not a terminal");
  app.add_option_function<std::string>(
         "-j,--threads",
         [&s](const std::string& v) {
           const auto c = v == "auto" ? cli::Count{0, {}} : cli::parseCount(v, kMaxThreads);
           if (!c.value)
             throw CLI::ValidationError("--threads", "\"" + v + "\" is not 1 to " + std::to_string(kMaxThreads) + ", 0 or auto");
           s.threads = *c.value == 0 ? kAllCores : static_cast<int>(*c.value);
         },
         "parallel run on N workers, auto (or 0): one per core; the same chart for every N,\n                              but not the default run's chart (--threads 1 is the parallel run on one thread)")
      ->type_name("N|auto");
  app.add_option_function<std::string>(
         "--polarisation",
         [&s](const std::string& v) {
           if (v == "physical") {
             s.polarisation = Settings::Polarisation::Physical;
           } else if (v == "carried") {
             s.polarisation = Settings::Polarisation::Carried;
           } else {
             throw CLI::ValidationError("--polarisation", "\"" + v + "\" is not carried or physical");
           }
         },
         "polarisation model: carried (the default: the vector turns with the ray) or physical\n"
         "                              (Jones vectors: Fresnel amplitudes, phase of total reflection)")
      ->type_name("MODEL");
  app.add_flag("--birefringence", s.birefringence, "ice as a uniaxial crystal (implies --polarisation physical)");
  app.add_option("--stokes", s.stokesFile, "write the chart's Stokes cube I, Q, U, V to FILE (FITS)")->type_name("FILE.fits");
  app.add_option("--polarisation-image", s.polarisationImage, "write the degree of linear polarisation to FILE (PNG)")
      ->type_name("FILE.png");
  addImageOptions(app, s);
  addPathOptions(app, s);
  app.set_version_flag("--version", "iceray " + std::string(cli::kVersion), "print the version and exit");
  // Checked here rather than with CLI11's excludes(), which would add a second help line.
  app.callback([&app, &s] {
    if (app.count("--scene") > 0 && app.count("--par") > 0) throw CLI::ValidationError("--scene", "cannot be given with --par");
    if (app.count("--scene") > 0 && s.printScene)
      throw CLI::ValidationError("--print-scene", "prints the scene of a parameter file, not of --scene");
    if (app.count("--quiet") > 0 && app.count("--progress") > 0)
      throw CLI::ValidationError("--quiet", "cannot be given with --progress");
    if (s.birefringence) {
      if (s.polarisation == Settings::Polarisation::Carried && app.count("--polarisation") > 0)
        throw CLI::ValidationError("--birefringence", "needs --polarisation physical");
      s.polarisation = Settings::Polarisation::Physical;
    }
    const bool pathImages = app.count("--image-paths") > 0 || app.count("--image-layer") > 0;
    for (const char* o : {"--projection", "--exposure"})
      if (app.count(o) > 0 && app.count("--image") == 0 && app.count("--image-linear") == 0 && !pathImages)
        throw CLI::ValidationError(o, "needs --image or --image-linear");
    if (app.count("--image-size") > 0 && app.count("--image") == 0 && app.count("--image-linear") == 0 &&
        app.count("--stokes") == 0 && app.count("--polarisation-image") == 0 && !pathImages)
      throw CLI::ValidationError("--image-size", "needs --image, --image-linear, --stokes or --polarisation-image");
    if (app.count("--image-overlay") > 0 && app.count("--image") == 0)
      throw CLI::ValidationError("--image-overlay", "needs --image");
    if (app.count("--paths-top") > 0 && app.count("--image-paths") == 0)
      throw CLI::ValidationError("--paths-top", "needs --image-paths");
    if (app.count("--region") > 0 && app.count("--paths-report") == 0)
      throw CLI::ValidationError("--region", "needs --paths-report");
  });
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CommandLine cl;
  CLI::App app("Halo simulation by Monte-Carlo ray tracing through hexagonal ice crystals.", "iceray");
  app.footer(
      "Reads iceray.par (or --par FILE, or a scene file: --scene FILE) and writes its outputs in the\n"
      "current directory.\n"
      "Example:\n"
      "  iceray --par examples/plates/iceray.par --rays 1M");
  addOptions(app, cl.settings);
  cl.exitStatus = cli::parse(app, argc, argv, out, err);
  return cl;
}

std::vector<std::string> fontFiles(const Settings& settings) {
  return cli::fontSearchPath(settings.sceneFile.value_or(settings.parPath()), "helvb.fon");
}

std::string missingParameterFileHint(const Settings& settings) {
  if (settings.parFile) return "- check the path given to --par";
  return "- copy one from examples/, or give --par FILE";
}

}  // namespace iceray
