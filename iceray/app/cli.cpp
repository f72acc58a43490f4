#include "iceray/app/cli.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <utility>

#include "cli/conventions.h"
#include "iceray/paths/classifier.h"
#include "iceray/paths/pattern.h"
#include "iceray/render/pathimage.h"
#include "iceray/render/overlay.h"
#include "iceray/render/projection.h"

namespace iceray {

namespace {

namespace fs = std::filesystem;

// A decimal number as people type it: [+]digits[.digits][e[+-]digits] (no hexadecimal, no inf).
bool isDecimal(const std::string& v) {
  std::size_t i = 0;
  const std::size_t n = v.size();
  auto digits = [&] {
    const std::size_t start = i;
    while (i < n && v[i] >= '0' && v[i] <= '9') ++i;
    return i - start;
  };
  if (i < n && v[i] == '+') ++i;
  std::size_t mantissa = digits();
  if (i < n && v[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < n && (v[i] == 'e' || v[i] == 'E')) {
    ++i;
    if (i < n && (v[i] == '+' || v[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == n;
}

// The file a name stands for when it is written: its directory resolved, its last part as given
// (an output replaces a symlink at its name rather than following it).
fs::path writtenFile(const std::string& name) {
  std::error_code ec;
  const fs::path p = fs::absolute(name, ec).lexically_normal();
  fs::path dir = fs::weakly_canonical(p.parent_path(), ec);
  if (ec) dir = p.parent_path();
  return dir / p.filename();
}

bool isCharacterDevice(const std::string& name) {
  std::error_code ec;
  return fs::is_character_file(name, ec);
}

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

constexpr const char* kRun = "Run";
constexpr const char* kOutputs = "Outputs (besides iceray.out)";
constexpr const char* kImages = "Images";
constexpr const char* kPolarisation = "Polarisation";
constexpr const char* kPaths = "Ray paths";

void addImageOptions(CLI::App& app, Settings& s) {
  app.add_option("--image", s.image, "the sky image of the chart's rays (8-bit sRGB PNG)")
      ->type_name("FILE.png")
      ->group(kOutputs);
  app.add_option("--image-linear", s.imageLinear, "its linear radiance (16-bit PNG, gamma 1)")
      ->type_name("FILE")
      ->group(kOutputs);
  app.add_option("--stokes", s.stokesFile, "the chart's Stokes cube I, Q, U, V (FITS)")
      ->type_name("FILE.fits")
      ->group(kOutputs);
  app.add_option("--polarisation-image", s.polarisationImage, "its degree of linear polarisation (PNG)")
      ->type_name("FILE.png")
      ->group(kOutputs);
  app.add_option_function<std::string>(
         "--image-size", [&s](const std::string& v) { parseImageSize(v, s); },
         "pixels, 1 to 16384 a side (default 1024 tall); a\nheight alone takes the width from the viewing area")
      ->type_name("WxH|H")
      ->group(kImages);
  app.add_option_function<std::string>(
         "--projection",
         [&s](const std::string& v) {
           if (!render::projectionFromName(v))
             throw CLI::ValidationError("--projection", "\"" + v + "\" is not equidistant, gnomonic, equal-area or stereographic");
           s.projection = v;
         },
         "equidistant, gnomonic, equal-area or\nstereographic (default: the chart's)")
      ->type_name("NAME")
      ->group(kImages);
  app.add_option_function<std::string>(
         "--exposure",
         [&s](const std::string& v) {
           const double f = isDecimal(v) ? std::strtod(v.c_str(), nullptr) : -1.0;
           if (!(f > 0.0)) throw CLI::ValidationError("--exposure", "\"" + v + "\" is not a positive decimal number");
           if (!(f >= kMinExposure && f <= kMaxExposure))
             throw CLI::ValidationError("--exposure", "\"" + v + "\" is outside 1e-6 to 1e6");
           s.exposure = f;
         },
         "factor on the automatic exposure, 1e-6 to 1e6\n(default 1; 2: one stop brighter)")
      ->type_name("F")
      ->group(kImages);
  app.add_option_function<std::string>(
         "--image-overlay",
         [&s](const std::string& v) {
           std::string error;
           const auto marks = render::overlayMarks(v, &error);
           if (!marks) throw CLI::ValidationError("--image-overlay", error);
           s.imageOverlay = *marks;
         },
         "marks over the image: grid, horizon, sun,\nscale, title (comma-separated)")
      ->type_name("LIST")
      ->group(kImages);
  app.add_flag("--spectral", s.spectral,
               "a wavelength per ray from the solar spectrum and\nice's index at it: the image in colour, the chart\nby band")
      ->group(kImages);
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
    if (!isDecimal(t.empty() || t[0] != '-' ? t : t.substr(1))) throw bad();
    return std::strtod(t.c_str(), nullptr);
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
         "only rays of a matching path reach the images\nand the Stokes cube (repeatable: any of them;\n"
         "!PATTERN: none of them): 3-5, =3-5, 3-*-5,\nclass2:1-3")
      ->type_name("PATTERN")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->group(kPaths);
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
         "the sky image of the rays of PATTERN alone, to\nNAME.png (repeatable)")
      ->type_name("NAME=PATTERN")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->group(kPaths);
  app.add_option("--image-paths", s.imagePaths, "the image by path: the brightest paths each in\na hue of its own, with a legend (PNG)")
      ->type_name("FILE.png")
      ->group(kPaths);
  app.add_option_function<std::string>(
         "--paths-top",
         [&s](const std::string& v) {
           const auto c = cli::parseCount(v, render::PathImage::kMaxHues);
           if (!c.value || *c.value < 1)
             throw CLI::ValidationError("--paths-top", "\"" + v + "\" is not 1 to " + std::to_string(render::PathImage::kMaxHues));
           s.pathsTop = static_cast<std::int32_t>(*c.value);
         },
         "paths in a hue of their own (default 8)")
      ->type_name("K")
      ->group(kPaths);
  app.add_option_function<std::string>(
         "--paths-report",
         [&s](const std::string& v) {
           const bool csv = v.size() > 4 && v.compare(v.size() - 4, 4, ".csv") == 0;
           const bool json = v.size() > 5 && v.compare(v.size() - 5, 5, ".json") == 0;
           if (!csv && !json) throw CLI::ValidationError("--paths-report", "\"" + v + "\" ends neither in .csv nor in .json");
           s.pathsReport = v;
         },
         "the census of path classes (CSV or JSON by the\nsuffix)")
      ->type_name("FILE")
      ->group(kPaths);
  app.add_option_function<std::string>(
         "--region", [&s](const std::string& v) { s.region = parseRegion(v); },
         "the census of the disc around that sky point\n(RADIUS, or a ring INNER-OUTER), degrees")
      ->type_name("ELEV,AZIM,RADIUS")
      ->group(kPaths);
}

void addOptions(CLI::App& app, Settings& s) {
  app.set_help_flag("-h,--help", "print this help and exit")->group(kRun);
  app.add_option("-p,--par", s.parFile, "read FILE instead of ./iceray.par; the outputs\nstill go to the current directory")
      ->type_name("FILE")
      ->group(kRun);
  app.add_option("--scene", s.sceneFile, "run the scene FILE describes (TOML, or JSON:\n*.json) instead of a parameter file")
      ->type_name("FILE")
      ->group(kRun);
  app.add_flag("--print-scene", s.printScene, "write the scene of the parameter file on\nstandard output and exit")->group(kRun);
  cli::addCountOption(app, "-n,--rays", "--rays", s.rays, "number of rays in place of line 20 (1e7, 10M, ...)")->group(kRun);
  app.add_flag_callback(
         "-q,--quiet",
         [&s] {
           s.progress = Settings::Progress::Never;
           s.quiet = true;
         },
         "no progress line, no ray counts, no stop line")
      ->group(kRun);
  app.add_flag_callback("--progress", [&s] { s.progress = Settings::Progress::Always; },
                        "the progress line also when standard error is\nnot a terminal")
      ->group(kRun);
  app.add_option_function<std::string>(
         "-j,--threads",
         [&s](const std::string& v) {
           const auto c = v == "auto" ? cli::Count{0, {}} : cli::parseCount(v, kMaxThreads);
           if (!c.value)
             throw CLI::ValidationError("--threads", "\"" + v + "\" is not 1 to " + std::to_string(kMaxThreads) + ", 0 or auto");
           s.threads = *c.value == 0 ? kAllCores : static_cast<int>(*c.value);
         },
         "parallel run on N workers (at most twice the\ncores), auto or 0: one per core; the same chart\n"
         "for every N, not the default run's")
      ->type_name("N|auto")
      ->group(kRun);
  app.add_option_function<std::string>(
         "--chart",
         [&s](const std::string& v) {
           if (v == "auto") {
             s.chart = Settings::Chart::Auto;
           } else if (v == "none") {
             s.chart = Settings::Chart::None;
           } else {
             throw CLI::ValidationError("--chart", "\"" + v + "\" is not auto or none");
           }
         },
         "auto: iceray.ps or the screen, as the parameter\nfile says; none: no chart (no iceray.ps, no\nscreen)")
      ->type_name("auto|none")
      ->group(kOutputs);
  addImageOptions(app, s);
  app.add_option_function<std::string>(
         "--walk",
         [&s](const std::string& v) {
           using W = Settings::Walk;
           const std::pair<const char*, W> names[] = {{"scalar", W::Scalar}, {"simd", W::Simd}, {"simd-scalar", W::SimdScalar},
                                                      {"simd-sse2", W::SimdSse2}, {"simd-avx2", W::SimdAvx2}};
           for (const auto& [name, w] : names)
             if (v == name) {
               s.walk = w;
               s.walkGiven = true;
               return;
             }
           throw CLI::ValidationError("--walk", "\"" + v + "\" is not scalar or simd (or simd-scalar, simd-sse2, simd-avx2)");
         },
         "walk of a scene's convex crystals: simd (packets\nof rays in SIMD lanes, the default) or scalar")
      ->type_name("WALK")
      ->group(kRun);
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
         "carried (the default: the vector turns with the\nray) or physical (Jones vectors: Fresnel\n"
         "amplitudes, phase of total reflection)")
      ->type_name("MODEL")
      ->group(kPolarisation);
  app.add_flag("--birefringence", s.birefringence, "ice as a uniaxial crystal (implies --polarisation\nphysical)")
      ->group(kPolarisation);
  addPathOptions(app, s);
  app.set_version_flag("--version", "iceray " + std::string(cli::kVersion), "print the version and exit")->group(kRun);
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
    const std::pair<const char*, const std::optional<std::string>*> names[] = {
        {"--par", &s.parFile}, {"--image", &s.image}, {"--image-linear", &s.imageLinear},
        {"--stokes", &s.stokesFile}, {"--polarisation-image", &s.polarisationImage},
        {"--scene", &s.sceneFile}, {"--image-paths", &s.imagePaths}, {"--paths-report", &s.pathsReport}};
    for (const auto& [option, name] : names)
      if (*name && (*name)->empty()) throw CLI::ValidationError(option, "the file name is empty");
    if (const std::string collision = outputCollision(s); !collision.empty()) throw CLI::ValidationError(collision);
  });
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CommandLine cl;
  CLI::App app("Halo simulation by Monte-Carlo ray tracing through hexagonal ice crystals.", "iceray");
  app.footer(
      "Reads iceray.par (or --par FILE, or a scene file: --scene FILE) and writes\n"
      "iceray.out, and the chart to iceray.ps or the screen as the parameter file\n"
      "says, in the current directory.\n"
      "Examples:\n"
      "  iceray --par examples/plates/iceray.par --rays 1M --threads auto     (run)\n"
      "  iceray --chart none --image sky.png --image-linear sky16.png     (outputs)\n"
      "  iceray --image sky.png --image-size 2048 --spectral --exposure 2  (images)\n"
      "  iceray --polarisation physical --stokes sky.fits --chart none    (polar.)\n"
      "  iceray --image-paths paths.png --paths-report paths.csv           (paths)");
  app.get_formatter()->column_width(26);
  addOptions(app, cl.settings);
  cl.exitStatus = cli::parse(app, argc, argv, out, err);
  return cl;
}

std::string outputCollision(const Settings& s) {
  struct Named {
    std::string option, name;
    fs::path file;
  };
  std::vector<Named> outputs;
  const std::pair<const char*, const std::optional<std::string>*> given[] = {
      {"--image", &s.image}, {"--image-linear", &s.imageLinear},
      {"--stokes", &s.stokesFile}, {"--polarisation-image", &s.polarisationImage}};
  for (const auto& [option, name] : given)
    if (*name && !(*name)->empty()) outputs.push_back({option, **name, writtenFile(**name)});
  // The ray paths' outputs: the image by path, the census, each layer's image (and linear image).
  for (const auto& [option, name] : {std::pair{"--image-paths", &s.imagePaths}, std::pair{"--paths-report", &s.pathsReport}})
    if (*name && !(*name)->empty()) outputs.push_back({option, **name, writtenFile(**name)});
  for (const auto& layer : s.imageLayers) {
    const std::string png = layerFileName(layer.first, ".png");
    outputs.push_back({"--image-layer", png, writtenFile(png)});
    if (s.imageLinear) {
      const std::string linear = layerFileName(layer.first, "-linear.png");
      outputs.push_back({"--image-layer", linear, writtenFile(linear)});
    }
  }
  // Two outputs on one name would leave one of them; a character device (/dev/null) takes both.
  for (std::size_t i = 0; i < outputs.size(); ++i)
    for (std::size_t j = i + 1; j < outputs.size(); ++j)
      if (outputs[i].file == outputs[j].file && !isCharacterDevice(outputs[j].name))
        return outputs[i].option + " and " + outputs[j].option + " name the same file " + outputs[j].name;
  // The inputs, by the name they are read through and by the file it leads to.
  std::vector<Named> inputs;
  const std::string par = s.sceneFile.value_or(s.parPath());
  const std::string parWhat = s.sceneFile ? "--scene" : s.parFile ? "--par" : "the parameter file";
  inputs.push_back({parWhat, par, writtenFile(par)});
  std::error_code ec;
  if (const fs::path real = fs::weakly_canonical(fs::absolute(par, ec), ec); !ec) inputs.push_back({parWhat, par, real});
  for (const std::string& font : fontFiles(s)) {
    if (!fs::exists(font, ec)) continue;
    inputs.push_back({"the font file", font, writtenFile(font)});
    if (const fs::path real = fs::weakly_canonical(font, ec); !ec) inputs.push_back({"the font file", font, real});
  }
  // The program's own files in the current directory.
  const fs::path here = writtenFile("x").parent_path();
  for (const auto& [what, own] : {std::pair{"the program's output", "iceray.out"}, std::pair{"the program's chart", "iceray.ps"},
                                  std::pair{"the program's ray-trace file", "iceray.ray"}})
    inputs.push_back({what, own, here / own});
  static const std::regex snapshot("iceray-[0-9]+\\.png");
  for (const Named& o : outputs) {
    for (const Named& in : inputs) {
      if (o.file != in.file) continue;
      if (in.option == "--par" || in.option == "--scene") return o.option + " and " + in.option + " name the same file " + o.name;
      return o.option + " names " + in.option + " " + in.name;
    }
    if (o.file.parent_path() == here && std::regex_match(o.file.filename().string(), snapshot))
      return o.option + " names the program's own screen snapshot " + o.file.filename().string();
  }
  return {};
}

std::vector<std::string> fontFiles(const Settings& settings) {
  return cli::fontSearchPath(settings.sceneFile.value_or(settings.parPath()), "helvb.fon");
}

std::string layerFileName(const std::string& name, const std::string& suffix) {
  const bool png = name.size() >= 4 && name.compare(name.size() - 4, 4, ".png") == 0;
  return (png ? name.substr(0, name.size() - 4) : name) + suffix;
}

std::string missingParameterFileHint(const Settings& settings) {
  if (settings.parFile) return "- check the path given to --par";
  return "- copy one from examples/, or give --par FILE";
}

}  // namespace iceray
