// The run sequence of iceray.
#include "iceray/app/driver.h"

#include <sys/stat.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "iceray/crystal/crystalclass.h"
#include "iceray/crystal/walk.h"
#include "iceray/films/chart/postscript.h"
#include "iceray/films/chart/skyplot.h"
#include "iceray/films/chart/viewarea.h"
#include "iceray/engine/tracer.h"
#include "iceray/films/censusfilm.h"
#include "iceray/films/filmset.h"
#include "iceray/films/imagefilm.h"
#include "iceray/films/pathfilter.h"
#include "iceray/films/pathimagefilm.h"
#include "iceray/films/stokesfilm.h"
#include "iceray/app/interrupt.h"
#include "iceray/app/packetwalk.h"
#include "iceray/app/memorybudget.h"
#include "iceray/runvalue/parfile.h"
#include "iceray/runvalue/runstate.h"
#include "iceray/app/progress.h"
#include "iceray/app/rayloop.h"
#include "iceray/run/parallelrun.h"
#include "iceray/scene/parscene.h"
#include "iceray/scene/sceneerror.h"
#include "iceray/scene/scenefile.h"
#include "iceray/engine/scenetracer.h"
#include "iceray/films/summary.h"
#include "iceray/films/chart/tracefilm.h"
#include "platform/elementary.h"

namespace iceray {

using textio::Format;
using textio::kConsole;

namespace {

constexpr std::string_view kBanner = "IceRay - version1.0";
constexpr std::string_view kCredit = "Monte-Carlo ray tracing of ice-crystal halos";

void resolveColours(Program& p) {
  auto& sc = p.s.screen;
  p.d.ifgcolRead = sc.ifgcol;
  if (sc.ibgcol == 0) {
    sc.ibgcol = 0;
    p.d.rgbbg[0] = 0.0f, p.d.rgbbg[1] = 0.0f, p.d.rgbbg[2] = 0.0f;
  } else if (sc.ibgcol == 1) {
    sc.ibgcol = 15;
    p.d.rgbbg[0] = 1.0f, p.d.rgbbg[1] = 1.0f, p.d.rgbbg[2] = 1.0f;
  } else {
    sc.ibgcol = 9;
    p.d.rgbbg[0] = 0.3f, p.d.rgbbg[1] = 0.5f, p.d.rgbbg[2] = 1.0f;
  }
}

void askForAnalysis(Program& p) {
  auto& v = p.s.viewst;
  if (p.s.drawst.idraw == 1) {
    v.ianal = 0;
    v.ihoriz = 0;
    v.igrid = 0;
    return;
  }
  static const Format banner("(/,3X,A,/)");
  p.io.write(kConsole, banner, {kBanner});
  p.io.writeFree(kConsole, {"raytracing analysis(0/1) ?"});
  p.io.readFree(kConsole, {v.ianal});
}

void titleScreen(Program& p) {
  auto& s = p.s;
  auto& g = p.g;
  if (s.screen.ifgcol != 0) s.screen.ifgcol = 15;
  g.begingraphics(s.screen.ixmax, s.screen.iymax, s.screen.ncols, s.screen.nrows);
  s.drawst.icell = std::min(s.screen.ixmax / 3, s.screen.iymax / 2);
  g.loadfont(28);
  std::int32_t row = 100;
  g.centertext(row, textio::Text<200>(kBanner));
  g.loadfont(15);
  row = s.screen.iymax / 2;
  g.centertext(row, p.d.title);
  row = s.screen.iymax - 40;
  g.centertext(row, textio::Text<200>(kCredit));
  g.waitclear();
  g.pencolor(s.screen.ibgcol);
  g.drawrect(0, 0, s.screen.ixmax, s.screen.iymax, 1);
  g.pencolor(s.screen.ifgcol);
}

// A run of rays that all left no mark says why on the error output (the chart is complete, and
// the console stream stays as it is).
void noteEmptyChart(Program& p) {
  const RunCounters& c = p.d.counters;
  if (p.recording() || p.s.drawst.idraw == 1 || p.d.raysMarked != 0) return;
  if (c.raysTraced == 0) {
    if (p.runSpec.nray == 0) p.io.note("iceray: the chart holds no ray: the run traces 0 rays (line 20 or --rays)");
    return;
  }
  const std::string n = std::to_string(c.raysTraced);
  if (c.abandonedAtLimit + c.abandonedRefused == c.raysTraced) {
    p.io.note("iceray: the chart holds no ray: all " + n + " rays were abandoned (" +
              std::to_string(c.abandonedAtLimit) + " at the limit of " + std::to_string(kTraceLimit) + " face events)");
  } else {
    p.io.note("iceray: the chart holds no ray: none of the " + n + " rays landed in the viewing area");
  }
}

// "a, b and c".
std::string listed(const std::vector<std::string>& items) {
  std::string list;
  for (std::size_t k = 0; k < items.size(); ++k)
    list += (k == 0 ? "" : k + 1 == items.size() ? " and " : ", ") + items[k];
  return list;
}

// The files a stopped run closes, for its notes: "iceray.ps, sky.png and s.fits". The films of the
// end come before those of the chart's pass (in the recording pass they are written already).
std::string stoppedRunFiles(const Program& p) {
  std::vector<std::string> files;
  if (p.postscript() && !p.chartless()) files.push_back("iceray.ps");
  if (p.films != nullptr)
    for (const std::string& f : p.films->unwrittenFiles(films::Film::WrittenAt::End)) files.push_back(f);
  if (p.films != nullptr)
    for (const std::string& f : p.films->unwrittenFiles(films::Film::WrittenAt::ChartPass)) files.push_back(f);
  return listed(files);
}

// The end of a run stopped by SIGINT or SIGTERM: the PostScript chart is closed as at a normal end
// (with the horizon and grid asked for); on the screen the picture as it stands is saved as the
// next snapshot; the films not yet written are written. A run with films says first what it is
// writing (that takes a while for large ones; a second signal ends the program at once). Exits
// with 128 + the signal.
[[noreturn]] void endStoppedRun(Program& p) {
  auto& s = p.s;
  const std::string head = "iceray: stopped by " + std::string(stopSignalName()) + " after " +
                           std::to_string(p.d.counters.raysTraced) + " of " + std::to_string(p.runSpec.nray) + " rays";
  if (p.films != nullptr) p.films->endEarly();
  if (p.films != nullptr && p.films->anyUnwritten())
    p.io.note(head + "; writing " + stoppedRunFiles(p) + " (a second Ctrl-C ends at once, leaving the previous files)");
  std::vector<std::string> what;
  if (p.postscript()) {
    if (s.viewst.ihoriz == 1) skygrid(p.chart, 1, 0);
    if (s.viewst.igrid == 1) skygrid(p.chart, 17, 36);
    closePostscript(p.chart);
    if (!p.chartless()) what.push_back("iceray.ps holds the rays traced");
  } else {
    const std::string png = "iceray-" + std::to_string(p.g.snapshots() + 1) + ".png";
    p.g.snapshot(png);
    what.push_back(png + " holds the screen as it stands");
  }
  films::FilmOutput out{p.io, p.d.counters};
  auto writeFilms = [&](films::Film::WrittenAt when) {
    if (p.films == nullptr) return;
    for (const std::string& n : p.films->unwrittenNotes(when)) what.push_back(n);
    p.films->write(when, out);
  };
  writeFilms(films::Film::WrittenAt::End);
  writeFilms(films::Film::WrittenAt::ChartPass);
  std::string line = head;
  for (std::size_t k = 0; k < what.size(); ++k) line += (k == 0 ? ": " : ", ") + what[k];
  p.io.note(line);
  throw textio::ProgramExit{stopStatus()};
}

// A run refused for its options before anything is opened: one line, exit status 2.
[[noreturn]] void refuseOptions(Program& p, const std::string& line) {
  p.io.note("iceray: " + line);
  throw textio::ProgramExit{2};
}

void takeOptions(RunSpec& runSpec, const Settings& settings);

// With an image or Stokes option the parameter file is read ahead into a scratch run value whose
// text layer writes nowhere, so that an image the viewing area cannot take, or images that need
// more memory than the process may use, are refused before anything is opened. A file that cannot
// be read or checked is left to the run, which reports it; one that is not a regular file (a
// pipe) is read once only, by the run.
void checkImagesAhead(Program& p, const Settings& settings) {
  const bool stokes = settings.stokesFile || settings.polarisationImage;
  if (!settings.wantsImage() && !stokes) return;
  struct stat st;
  if (::stat(settings.parPath().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  std::istringstream in;
  std::ostringstream out, err;
  textio::TextIO io(in, out, err);
  const auto ahead = std::make_unique<RunSpec>();
  try {
    ParTitles titles;
    *ahead = readRunSpec(io, settings.parPath(), settings.rays, titles);
  } catch (const textio::ProgramExit&) {
    return;
  } catch (const textio::MathFault&) {
    return;
  }
  takeOptions(*ahead, settings);
  const auto view = std::make_unique<IcerayState>();
  applyRunSpec(*ahead, *view);
  auto& v = view->viewst;
  if (settings.chart == Settings::Chart::None && !v.postscript()) view->drawst.idraw = 0;
  if (v.postscript()) {  // the page's viewing area, as the run sets it
    v.umax = v.vmax * 270.0f / 190.0f;
    v.umin = -v.umax;
  }
  std::uint64_t pixels = 0;
  std::string error;
  if (settings.wantsImage()) {
    const auto g = films::ImageFilm::geometry(*view, ahead->outputs, &error);
    if (!g) refuseOptions(p, "--image: " + error);
    pixels = std::uint64_t(g->width()) * std::uint64_t(g->height());
  }
  if (stokes && !(view->drawst.idraw == 1 && !v.postscript())) {
    const auto g = films::stokesGeometry(*view, ahead->outputs, &error);
    if (!g) refuseOptions(p, std::string(settings.stokesFile ? "--stokes" : "--polarisation-image") + ": " + error);
    pixels = std::max(pixels, std::uint64_t(g->width()) * std::uint64_t(g->height()));
  }
  const std::uint64_t perPixel = imageBytesPerPixel(settings);
  const std::uint64_t need = pixels * perPixel;
  if (const auto limit = memoryAvailable(); limit && need > limit->bytes) {
    refuseOptions(p, "the images of " + std::to_string(pixels) + " pixels need about " + humanBytes(need) + " (" +
                         std::to_string(perPixel) + " bytes per pixel), more than the " + humanBytes(limit->bytes) +
                         " this process may use (" + limit->what + "): give a smaller --image-size");
  }
}

// The Stokes film when a file of it was asked for, else null. Ends the program (status 1, a note
// on the error output) when the chart's viewing area makes no image.
std::unique_ptr<films::StokesFilm> stokesFilm(const Program& p) {
  const Outputs& o = p.runSpec.outputs;
  if (!o.wantsStokes()) return nullptr;
  if (p.s.drawst.idraw == 1) {
    p.io.note("iceray: the ray-path drawings make no chart: no Stokes image is written");
    return nullptr;
  }
  std::string error;
  const auto g = films::stokesGeometry(p.s, o, &error);
  if (!g) {
    p.io.note("iceray: no Stokes image: " + error);
    throw textio::ProgramExit{1};
  }
  films::StokesRunFacts run;
  run.title = p.runSpec.title;
  run.sunel = p.runSpec.light.sunel;
  run.rsun = p.runSpec.light.rsun;
  run.rindex = p.runSpec.light.rindex;
  run.physical = p.runSpec.models.physical;
  run.birefringent = p.runSpec.models.birefringent;
  run.dn = p.s.polphys.dn;
  run.iseed = p.runSpec.iseed;
  return std::make_unique<films::StokesFilm>(*g, run, p.runSpec.finishingThreads, o.stokesFile, o.polarisationImage);
}

// The sky image of --image and --image-linear, or none. Ends the program (status 2) when the
// options make no image.
std::unique_ptr<films::ImageFilm> imageFilm(const Program& p) {
  if (!p.runSpec.outputs.wantsImage()) return nullptr;
  std::string error;
  auto film = films::ImageFilm::make(p.s, p.runSpec, &error);
  if (!film) {
    p.io.note("iceray: --image: " + error);
    throw textio::ProgramExit{2};
  }
  return film;
}

// The names of a scene's populations as ray paths number them: in the scene's order when its
// populations are drawn by the scene tracer, else by the class each preset fills (unnamed ones
// keep class1 ... class11, or population1 ...).
std::vector<std::string> populationNamesOf(const scene::Scene& sc, const RunSpec& runSpec) {
  std::vector<std::string> names;
  if (runSpec.scene != nullptr) {
    for (std::size_t i = 0; i < sc.populations.size(); ++i)
      names.push_back(sc.populations[i].name.empty() ? "population" + std::to_string(i + 1) : sc.populations[i].name);
    return names;
  }
  names = paths::parameterFilePopulations();
  for (const scene::Population& pop : sc.populations)
    if (pop.classPreset && !pop.name.empty()) names[static_cast<std::size_t>(pop.classPreset->cls - 1)] = pop.name;
  return names;
}

// The scene's path selections (a population's paths key) by the index the paths give its
// population, as populationNamesOf names them; none when no population has one.
std::vector<std::vector<std::string>> populationPathsOf(const scene::Scene& sc, const RunSpec& runSpec) {
  std::vector<std::vector<std::string>> sel(runSpec.scene != nullptr ? sc.populations.size()
                                                                   : paths::parameterFilePopulations().size());
  bool any = false;
  for (std::size_t i = 0; i < sc.populations.size(); ++i) {
    const scene::Population& pop = sc.populations[i];
    if (pop.paths.empty()) continue;
    if (runSpec.scene != nullptr) {
      sel[i] = pop.paths;
    } else if (pop.classPreset) {
      sel[static_cast<std::size_t>(pop.classPreset->cls - 1)] = pop.paths;
    }
    any = true;
  }
  if (!any) sel.clear();
  return sel;
}

// The classifier of the ray paths for --path, --image-layer and a scene's paths, or none when
// there is none of them. Ends the program (status 2) on a population name the run does not have.
std::shared_ptr<const paths::Classifier> pathClassifier(const Program& p, const paths::PopulationNames& names) {
  const Outputs& o = p.runSpec.outputs;
  if (!o.wantsPaths()) return nullptr;
  auto parse = [&](const char* option, const std::string& text) {
    std::string error;
    auto q = paths::Pattern::parse(text, names, &error);
    if (!q) {
      p.io.note(std::string("iceray: ") + option + ": " + error);
      throw textio::ProgramExit{2};
    }
    return std::move(*q);
  };
  paths::Selection filter;
  for (const std::string& t : o.pathPatterns) filter.add(parse("--path", t));
  std::vector<paths::Pattern> layers;
  for (const auto& layer : o.imageLayers) layers.push_back(parse("--image-layer", layer.second));
  std::vector<paths::Selection> populations(o.populationPaths.size());
  for (std::size_t k = 0; k < o.populationPaths.size(); ++k)
    for (const std::string& t : o.populationPaths[k]) populations[k].add(parse("--scene", t));
  return std::make_shared<const paths::Classifier>(std::move(filter), std::move(layers), std::move(populations));
}

// The sky-image film of the run with other file names (a layer's, the image by path's).
std::unique_ptr<films::ImageFilm> imageFilmAs(const Program& p, const std::string& image,
                                              const std::optional<std::string>& linear) {
  RunSpec runSpec = p.runSpec;
  runSpec.outputs.image = image;
  runSpec.outputs.imageLinear = linear;
  std::string error;
  auto film = films::ImageFilm::make(p.s, runSpec, &error);
  if (!film) {
    p.io.note("iceray: --image: " + error);
    throw textio::ProgramExit{2};
  }
  return film;
}

// The run's films besides the chart, as the run value asks for them, in the order a stopped run
// writes them (the console's reports first: at the end they come before the files). A new output
// is one line here. --path (and a scene's paths) put their selection in front of the images, the
// Stokes film and the census.
films::FilmSet chooseFilms(const Program& p) {
  const Outputs& o = p.runSpec.outputs;
  const paths::PopulationNames names =
      p.runSpec.populationNames.empty() ? paths::parameterFilePopulations() : p.runSpec.populationNames;
  const auto classifier = pathClassifier(p, names);
  const bool filtered = classifier != nullptr && classifier->filters();
  auto selected = [&](std::unique_ptr<films::Film> f) -> std::unique_ptr<films::Film> {
    if (!filtered) return f;
    return std::make_unique<films::PathFilterFilm>(std::move(f), classifier);
  };
  auto stokes = stokesFilm(p);  // its messages come first
  auto image = imageFilm(p);
  films::FilmSet set;
  const bool screen = !p.postscript();
  const std::int32_t nray = p.runSpec.nray;
  if (p.runSpec.scattering.tau > 0.0f && screen) set.add(std::make_unique<films::SummaryFilm>(films::SummaryFilm::Report::Summary, nray));
  if (p.runSpec.scattering.tau < 0.0f && screen && p.s.drawst.idraw != 1)
    set.add(std::make_unique<films::SummaryFilm>(films::SummaryFilm::Report::Histogram, nray));
  if (image) set.add(selected(std::move(image)));
  if (stokes) set.add(selected(std::move(stokes)));
  for (std::size_t k = 0; k < o.imageLayers.size(); ++k) {
    const std::string& name = o.imageLayers[k].first;
    std::optional<std::string> linear;
    if (o.imageLinear) linear = layerFileName(name, "-linear.png");
    set.add(std::make_unique<films::PathFilterFilm>(imageFilmAs(p, layerFileName(name, ".png"), linear), classifier,
                                                    static_cast<int>(k)));
  }
  if (o.imagePaths) {
    int populations = p.runSpec.scene != nullptr ? p.runSpec.scene->count : 0;
    if (p.runSpec.scene == nullptr)
      for (const float w : p.runSpec.crystals.wclass) populations += w > 0.0f ? 1 : 0;
    set.add(selected(std::make_unique<films::PathImageFilm>(imageFilmAs(p, *o.imagePaths, std::nullopt), classifier, names,
                                                            populations > 1, *o.imagePaths, o.pathsTop, o.exposure,
                                                            std::max(1, p.runSpec.threads), p.runSpec.light.sun)));
  }
  if (o.pathsReport)
    set.add(selected(std::make_unique<films::CensusFilm>(classifier, names, p.runSpec.light.sun, *o.pathsReport, o.region)));
  if (screen && (p.s.viewst.analysis() || p.s.viewst.recording()))
    set.add(std::make_unique<films::TraceFileFilm>(p.d.title1.str(), p.d.title2.str()));
  return set;
}

// The models and outputs of the command line's options (--polarisation, --spectral, --image, ...).
void takeOptions(RunSpec& runSpec, const Settings& settings) {
  runSpec.models.spectral = settings.spectral;
  runSpec.models.physical = settings.polarisation == Settings::Polarisation::Physical || settings.birefringence ? 1 : 0;
  runSpec.models.birefringent = settings.birefringence ? 1 : 0;
  auto& o = runSpec.outputs;
  o.image = settings.image;
  o.imageLinear = settings.imageLinear;
  o.imageWidth = settings.imageWidth;
  o.imageHeight = settings.imageHeight;
  o.projection = settings.projection;
  o.exposure = settings.exposure;
  o.imageOverlay = settings.imageOverlay;
  o.stokesFile = settings.stokesFile;
  o.polarisationImage = settings.polarisationImage;
  o.pathPatterns = settings.pathPatterns;
  o.imageLayers = settings.imageLayers;
  o.imagePaths = settings.imagePaths;
  o.pathsTop = settings.pathsTop;
  o.pathsReport = settings.pathsReport;
  o.region = settings.region;
  runSpec.chart.chartless = settings.chart == Settings::Chart::None;
}

// The command line's settings with the scene's in the places the command line leaves open: the
// image projection of [view] (equal-area, stereographic: the chart stays equidistant) and a solar
// spectrum or a list of wavelengths.
Settings settingsWithScene(const scene::Scene& sc, Settings settings) {
  if (!settings.projection && sc.view.projection && *sc.view.projection != "gnomonic" && *sc.view.projection != "equidistant")
    settings.projection = *sc.view.projection;
  // A solar spectrum, or a list of wavelengths (the scene tracer draws one per ray in its place).
  if (sc.light.kind == scene::Light::Kind::Solar || sc.light.kind == scene::Light::Kind::Wavelengths) settings.spectral = true;
  return settings;
}

// --scene: the scene file read and checked before anything is opened; a fault ends the program
// with its one line and exit status 1.
std::optional<scene::Scene> sceneOfCommandLine(Program& p, const Settings& settings) {
  if (!settings.sceneFile) return std::nullopt;
  try {
    return scene::loadSceneFile(*settings.sceneFile);
  } catch (const scene::SceneError& e) {
    p.io.note(e.what());
    throw textio::ProgramExit{1};
  }
}

// --print-scene: the parameter file read and checked as for a run, its scene on standard output.
[[noreturn]] void printSceneOfParameters(Program& p, const Settings& settings) {
  RunSpec runSpec;
  ParTitles titles;
  readParameters(p.io, runSpec, titles, settings.parPath());
  checkParameters(p.io, runSpec, !p.consoleIsTerminal);
  std::string text;
  try {
    text = scene::printScene(scene::sceneOfParameters(runSpec, titles), settings.parPath());
  } catch (const std::invalid_argument& e) {
    p.io.note("iceray: --print-scene: " + std::string(e.what()));
    throw textio::ProgramExit{1};
  }
  // The console's records carry carriage control and end in CR LF: the scene is a plain text file.
  p.io.flush();
  std::cout << text << std::flush;
  if (!std::cout) {
    p.io.note("iceray: --print-scene: standard output cannot be written");
    throw textio::ProgramExit{1};
  }
  throw textio::ProgramExit{0};
}

}  // namespace

void setConstants(Program& p) {
  p.runSpec.consts = startConstants(p.runSpec.light.rnwave[0]);
  p.runSpec.light.rsun = p.runSpec.consts.pi / 720.0f;
  p.s.consts = p.runSpec.consts;
  p.d.counters = {};
}

void readParameters(Program& p, const std::string& file) {
  ParTitles titles;
  readParameters(p.io, p.runSpec, titles, file);
  p.d.title1 = titles.title1;
  p.d.title2 = titles.title2;
  applyRunSpec(p.runSpec, p.s);
}

void checkParameters(Program& p) { checkParameters(p.io, p.runSpec, !p.consoleIsTerminal); }

void deriveParameters(Program& p) {
  deriveParameters(p.runSpec);
  const std::string t = runTitle({p.d.title1, p.d.title2});
  p.d.title = t;
  p.runSpec.title = std::string(p.d.title.view().substr(0, p.d.title.trimmedLength()));
  p.s.drawst.idraw = p.runSpec.chart.idraw;
}

void prepareChart(Program& p) {
  auto& s = p.s;
  s.rayst.sinel = p.runSpec.light.sinel;
  s.rayst.cosel = p.runSpec.light.cosel;
  setViewAngles(p.chart);
  s.consts.rindex = p.runSpec.light.rindex;
}

void prepareRun(Program& p) {
  deriveTracing(p.runSpec);
  prepareChart(p);
}

namespace {

// The run value from the options (and a scene file) and the parameter file, and the program's
// state from it: the thread count, the files of the output options made, iceray.out opened, the
// parameters read and checked, the colours resolved.
void setUpRun(Program& p, const Settings& settings, const std::optional<scene::Scene>& sc) {
  auto& s = p.s;
  auto& io = p.io;
  // --threads: the parallel run on that many workers; without it the sequential run. More than
  // kThreadsPerCore workers a core only contend for it: the run takes that many (the chart is the
  // same for every count).
  std::int32_t threads = settings.threads == kAllCores ? run::usableCores() : settings.threads;
  if (const std::int32_t most = kThreadsPerCore * run::usableCores(); threads > most) {
    io.note("iceray: --threads " + std::to_string(threads) + ": " + std::to_string(most) + " workers, twice the " +
            std::to_string(most / kThreadsPerCore) + " cores this process may use");
    threads = most;
  }
  p.d.quiet = settings.quiet;
  if (settings.parFile || settings.sceneFile) p.g.setFontFiles(fontFiles(settings));
  setConstants(p);
  // The files of the output options are made before anything else is opened or traced: a name
  // that cannot be written ends the run at once, with no output touched.
  checkImagesAhead(p, settings);
  for (const auto* file : {&settings.image, &settings.imageLinear, &settings.stokesFile, &settings.polarisationImage,
                            &settings.imagePaths, &settings.pathsReport})
    if (*file) io.reserveFile(**file);
  for (const auto& layer : settings.imageLayers) {
    io.reserveFile(layerFileName(layer.first, ".png"));
    if (settings.imageLinear) io.reserveFile(layerFileName(layer.first, "-linear.png"));
  }
  io.open(kOutUnit, "iceray.out", textio::OpenMode::OpenOrCreate);
  ParTitles titles;
  p.runSpec = sc ? scene::runSpecOfScene(*sc, *settings.sceneFile, settings.rays, titles)
              : readRunSpec(io, settings.parPath(), settings.rays, titles, !p.consoleIsTerminal);
  takeOptions(p.runSpec, settings);
  if (sc) p.runSpec.populationNames = populationNamesOf(*sc, p.runSpec);
  // The scene's paths select the rays of the films --path filters; with none of them asked for,
  // no path is recorded.
  const Outputs& o = p.runSpec.outputs;
  if (sc && (o.wantsImage() || o.wantsStokes() || o.imagePaths || o.pathsReport))
    p.runSpec.outputs.populationPaths = populationPathsOf(*sc, p.runSpec);
  p.runSpec.threads = threads;
  p.runSpec.finishingThreads = threads > 0 ? threads : run::usableCores();
  p.d.title1 = titles.title1;
  p.d.title2 = titles.title2;
  p.d.title = runTitle(titles);
  applyRunSpec(p.runSpec, s);
  resolveColours(p);
  s.specst.spectral = p.runSpec.models.spectral ? 1 : 0;
}

// The chart's start: the PostScript page's prologue and area, or the analysis question and the
// title screen; then the sun and the view in the state groups and the polarisation model.
void setUpChart(Program& p) {
  auto& s = p.s;
  // --chart none runs as the PostScript mode without its file (no dialog, no screen), keeping the
  // viewing area of a screen chart for the images.
  const bool pageArea = s.viewst.postscript();
  if (p.chartless()) {
    s.viewst.ips = Viewst::kPostscript;
    s.drawst.idraw = 0;
  }
  // The ray count written every kProgressEvery rays in PostScript mode gets a line of its own.
  if (p.postscript() && p.progress) p.progress->clearBeforeConsoleLines(kProgressEvery);
  if (p.postscript()) {
    writePostscriptPrologue(p.chart);
    s.screen.ixmax = 270;
    s.screen.iymax = 190;
    if (pageArea) {
      s.viewst.umax = s.viewst.vmax * 270.0f / 190.0f;
      s.viewst.umin = -s.viewst.umax;
    }
  } else {
    askForAnalysis(p);
    titleScreen(p);
  }
  prepareChart(p);
  // --polarisation, --birefringence.
  s.polphys.physical = p.runSpec.models.physical;
  s.polphys.birefringent = p.runSpec.models.birefringent;
}

// The passes of rays: the chart's, and after the analysis dialog the recording pass. Ends the
// program after the sixth ray-path drawing or on a stop signal.
void runPasses(Program& p, films::FilmSet& films, films::FilmOutput& filmOutput) {
  auto& s = p.s;
  auto& io = p.io;
  auto& g = p.g;
  const bool ps = p.postscript();
  for (;;) {
    films.startPass(s, filmOutput);
    if (p.recording()) {
      s.drawst.idraw = 0;
      p.worker.rng.setseed(s.rayst.iseed);
      s.viewst.ihoriz = 0;
      s.viewst.igrid = 0;
    }
    if (s.screen.icolmod == 1 && !ps) drawLegend(p.chart);
    s.crystst.lfn = 0;
    s.drawst.kdraw = 1;
    if (!p.recording()) skygrid(p.chart, 0, 0);

    const bool toTheEnd = p.runSpec.threads > 0 ? runRaysParallel(p) : runRays(p);
    if (p.progress) p.progress->finish();
    if (!toTheEnd) {  // the sixth ray-path drawing is done
      g.endgraphics();
      films.endEarly();
      films.writeAll(filmOutput);
      if (p.d.quiet) io.stopQuietly();
      io.stop();
    }
    if (stopSignal() != 0) endStoppedRun(p);
    noteEmptyChart(p);
    if (!p.recording()) films.write(films::Film::WrittenAt::ChartPass, filmOutput);

    if (!ps) {
      io.writeFree(kConsole, {"\a"});
      g.pencolor(s.screen.ifgcol);
    }
    if (s.viewst.ihoriz == 1) skygrid(p.chart, 1, 0);
    if (s.viewst.igrid == 1) skygrid(p.chart, 17, 36);
    if (!ps && s.viewst.analysis()) {
      viewarea(p.chart);
      continue;
    }
    break;
  }
}

// The end of the program: the recording pass's note on the screen, the films of the open chart
// (the summary), the chart closed, the other films (the histogram first); the stop.
[[noreturn]] void finishRun(Program& p, films::FilmSet& films, films::FilmOutput& filmOutput) {
  auto& s = p.s;
  auto& io = p.io;
  auto& g = p.g;
  const bool ps = p.postscript();
  if (!ps && p.recording()) {
    g.loadfont(18);
    g.pencolor(14);
    std::int32_t row = s.screen.iymax - 20;
    g.centertext(row, textio::Text<200>("the traces of these rays were written to file iceray.ray"));
  }
  films.write(films::Film::WrittenAt::ChartOpen, filmOutput);
  if (!ps) {
    g.endgraphics();
  } else {
    closePostscript(p.chart);
  }
  films.writeAll(filmOutput);
  if (stopSignal() != 0) {  // after the last ray: the outputs are complete
    io.note("iceray: stopped by " + std::string(stopSignalName()) + " at the end of the run");
    throw textio::ProgramExit{stopStatus()};
  }
  if (films.failed()) throw textio::ProgramExit{1};
  if (p.d.quiet) io.stopQuietly();
  io.stop();
}

}  // namespace

void runIceray(Program& p, const Settings& given) {
  const std::optional<scene::Scene> sc = sceneOfCommandLine(p, given);
  const Settings settings = sc ? settingsWithScene(*sc, given) : given;
  if (settings.printScene) printSceneOfParameters(p, settings);
  installStopSignals(p.io);
  setUpRun(p, settings, sc);
  setUpChart(p);
  // --walk: the packet walk traces a scene of convex crystals where it can.
  p.runSpec.packet = choosePacketWalk(p, settings);
  // --image, --stokes, ...: the films, written when the outputs are closed.
  films::FilmSet films = chooseFilms(p);
  // A path option: the walk's face events record each ray's path (paths/path.h).
  if (p.runSpec.outputs.wantsPaths()) p.s.pathst.on = 1;
  films::FilmOutput filmOutput{p.io, p.d.counters};
  // The program outlives this run's outputs: it forgets them however the run ends.
  struct ForgetOutputs {
    Program& p;
    ~ForgetOutputs() { p.films = nullptr; }
  } forget{p};
  p.films = &films;
  runPasses(p, films, filmOutput);
  finishRun(p, films, filmOutput);
}

}  // namespace iceray
