// The run sequence of iceray.
#include "iceray/app/driver.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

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
#include "iceray/films/chart/tracefile.h"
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
  if (p.recording() || p.s.drawst.idraw == 1 || c.raysTraced == 0 || p.d.raysMarked != 0) return;
  const std::string n = std::to_string(c.raysTraced);
  if (c.abandonedAtLimit + c.abandonedRefused == c.raysTraced) {
    p.io.note("iceray: the chart holds no ray: all " + n + " rays were abandoned (" +
              std::to_string(c.abandonedAtLimit) + " at the limit of " + std::to_string(kTraceLimit) + " face events)");
  } else {
    p.io.note("iceray: the chart holds no ray: none of the " + n + " rays landed in the viewing area");
  }
}

// The end of a run stopped by SIGINT or SIGTERM: the PostScript chart is closed as at a normal end
// (with the horizon and grid asked for); on the screen the picture as it stands is saved as the
// next snapshot. Exits with 128 + the signal.
[[noreturn]] void endStoppedRun(Program& p) {
  auto& s = p.s;
  std::string what = "iceray: stopped by " + std::string(stopSignalName()) + " after " +
                     std::to_string(p.d.counters.raysTraced) + " of " + std::to_string(p.spec.nray) + " rays: ";
  if (p.postscript()) {
    if (s.viewst.ihoriz == 1) skygrid(p.chart, 1, 0);
    if (s.viewst.igrid == 1) skygrid(p.chart, 17, 36);
    closePostscript(p.chart);
    what += "iceray.ps holds the rays traced";
  } else {
    const std::string png = "iceray-" + std::to_string(p.g.snapshots() + 1) + ".png";
    p.g.snapshot(png);
    what += png + " holds the screen as it stands";
  }
  std::string filmNotes;
  if (p.films != nullptr) {
    films::FilmOutput out{p.io, p.d.counters};
    filmNotes = p.films->stoppedNotes();
    p.films->writeAll(out);
  }
  what += filmNotes;
  if (p.recording()) {
    p.io.close(kRayUnit);  // kept: a unit left open is dropped with the stopped run
    what += ", iceray.ray their records";
  }
  p.io.note(what);
  throw textio::ProgramExit{stopStatus()};
}

// The Stokes film when a file of it was asked for, else null. Ends the program (status 1, a note
// on the error output) when the chart's viewing area makes no image.
std::unique_ptr<films::StokesFilm> stokesFilm(const Program& p) {
  const Outputs& o = p.spec.outputs;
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
  run.title = p.spec.title;
  run.sunel = p.spec.light.sunel;
  run.rsun = p.spec.light.rsun;
  run.rindex = p.spec.light.rindex;
  run.physical = p.spec.models.physical;
  run.birefringent = p.spec.models.birefringent;
  run.dn = p.s.polphys.dn;
  run.iseed = p.spec.iseed;
  auto film = std::make_unique<films::StokesFilm>(*g, run, p.spec.finishingThreads);
  film->fitsPath = o.stokesFile;
  film->picturePath = o.polarisationImage;
  return film;
}

// The sky image of --image and --image-linear, or none. Ends the program (status 2) when the
// options make no image.
std::unique_ptr<films::ImageFilm> imageFilm(const Program& p) {
  if (!p.spec.outputs.wantsImage()) return nullptr;
  std::string error;
  auto film = films::ImageFilm::make(p.s, p.spec, &error);
  if (!film) {
    p.io.note("iceray: --image: " + error);
    throw textio::ProgramExit{2};
  }
  return film;
}

// The names of a scene's populations as ray paths number them: in the scene's order when its
// populations are drawn by the scene tracer, else by the class each preset fills (unnamed ones
// keep class1 ... class11, or population1 ...).
std::vector<std::string> populationNamesOf(const scene::Scene& sc, const RunSpec& spec) {
  std::vector<std::string> names;
  if (spec.scene != nullptr) {
    for (std::size_t i = 0; i < sc.populations.size(); ++i)
      names.push_back(sc.populations[i].name.empty() ? "population" + std::to_string(i + 1) : sc.populations[i].name);
    return names;
  }
  names = paths::parameterFilePopulations();
  for (const scene::Population& pop : sc.populations)
    if (pop.classPreset && !pop.name.empty()) names[static_cast<std::size_t>(pop.classPreset->cls - 1)] = pop.name;
  return names;
}

// The classifier of the ray paths for --path and --image-layer, or none when no path option is
// given. Ends the program (status 2) on a population name the run does not have.
std::shared_ptr<const paths::Classifier> pathClassifier(const Program& p, const paths::PopulationNames& names) {
  const Outputs& o = p.spec.outputs;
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
  return std::make_shared<const paths::Classifier>(std::move(filter), std::move(layers));
}

// A file name with the suffix: "ring" or "ring.png" and "-linear.png" give "ring-linear.png".
std::string layerFile(const std::string& name, const std::string& suffix) {
  const bool png = name.size() >= 4 && name.compare(name.size() - 4, 4, ".png") == 0;
  return (png ? name.substr(0, name.size() - 4) : name) + suffix;
}

// The sky-image film of the run with other file names (a layer's, the image by path's).
std::unique_ptr<films::ImageFilm> imageFilmAs(const Program& p, const std::string& image,
                                              const std::optional<std::string>& linear) {
  RunSpec spec = p.spec;
  spec.outputs.image = image;
  spec.outputs.imageLinear = linear;
  std::string error;
  auto film = films::ImageFilm::make(p.s, spec, &error);
  if (!film) {
    p.io.note("iceray: --image: " + error);
    throw textio::ProgramExit{2};
  }
  return film;
}

// The run's films besides the chart, as the run value asks for them, in the order a stopped run
// writes them. A new output is one line here. --path puts its selection in front of the images,
// the Stokes film and the census.
films::FilmSet chooseFilms(const Program& p) {
  const Outputs& o = p.spec.outputs;
  const paths::PopulationNames names =
      p.spec.populationNames.empty() ? paths::parameterFilePopulations() : p.spec.populationNames;
  const auto classifier = pathClassifier(p, names);
  const bool filtered = classifier != nullptr && classifier->filters();
  auto selected = [&](std::unique_ptr<films::Film> f) -> std::unique_ptr<films::Film> {
    if (!filtered) return f;
    return std::make_unique<films::PathFilterFilm>(std::move(f), classifier);
  };
  auto stokes = stokesFilm(p);  // its messages come first
  auto image = imageFilm(p);
  films::FilmSet set;
  if (image) set.add(selected(std::move(image)));
  if (stokes) set.add(selected(std::move(stokes)));
  for (std::size_t k = 0; k < o.imageLayers.size(); ++k) {
    const std::string& name = o.imageLayers[k].first;
    std::optional<std::string> linear;
    if (o.imageLinear) linear = layerFile(name, "-linear.png");
    set.add(std::make_unique<films::PathFilterFilm>(imageFilmAs(p, layerFile(name, ".png"), linear), classifier,
                                                    static_cast<int>(k)));
  }
  if (o.imagePaths) {
    int populations = p.spec.scene != nullptr ? p.spec.scene->count : 0;
    if (p.spec.scene == nullptr)
      for (const float w : p.spec.crystals.wclass) populations += w > 0.0f ? 1 : 0;
    set.add(selected(std::make_unique<films::PathImageFilm>(imageFilmAs(p, *o.imagePaths, std::nullopt), classifier, names,
                                                            populations > 1, *o.imagePaths, o.pathsTop, o.exposure,
                                                            std::max(1, p.spec.threads), p.spec.light.sun)));
  }
  if (o.pathsReport)
    set.add(selected(std::make_unique<films::CensusFilm>(classifier, names, p.spec.light.sun, *o.pathsReport, o.region)));
  return set;
}

// The models and outputs of the command line's options (--polarisation, --spectral, --image, ...).
void takeOptions(RunSpec& spec, const Settings& settings) {
  spec.models.spectral = settings.spectral;
  spec.models.physical = settings.polarisation == Settings::Polarisation::Physical || settings.birefringence ? 1 : 0;
  spec.models.birefringent = settings.birefringence ? 1 : 0;
  auto& o = spec.outputs;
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
  RunSpec spec;
  ParTitles titles;
  readParameters(p.io, spec, titles, settings.parPath());
  checkParameters(p.io, spec);
  std::string text;
  try {
    text = scene::printScene(scene::sceneOfParameters(spec, titles), settings.parPath());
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
  p.spec.consts = startConstants(p.spec.light.rnwave[0]);
  p.spec.light.rsun = p.spec.consts.pi / 720.0f;
  p.s.consts = p.spec.consts;
  p.d.counters = {};
}

void readParameters(Program& p, const std::string& file) {
  ParTitles titles;
  readParameters(p.io, p.spec, titles, file);
  p.d.title1 = titles.title1;
  p.d.title2 = titles.title2;
  applyRunSpec(p.spec, p.s);
}

void checkParameters(Program& p) { checkParameters(p.io, p.spec); }

void deriveParameters(Program& p) {
  deriveParameters(p.spec);
  const std::string t = runTitle({p.d.title1, p.d.title2});
  p.d.title = t;
  p.spec.title = std::string(p.d.title.view().substr(0, p.d.title.trimmedLength()));
  p.s.drawst.idraw = p.spec.chart.idraw;
}

void prepareChart(Program& p) {
  auto& s = p.s;
  s.rayst.sinel = p.spec.light.sinel;
  s.rayst.cosel = p.spec.light.cosel;
  setViewAngles(p.chart);
  s.consts.rindex = p.spec.light.rindex;
}

void prepareRun(Program& p) {
  deriveTracing(p.spec);
  prepareChart(p);
}

void runIceray(Program& p, const Settings& given) {
  auto& s = p.s;
  auto& io = p.io;
  auto& g = p.g;

  const std::optional<scene::Scene> sc = sceneOfCommandLine(p, given);
  const Settings settings = sc ? scene::settingsWithScene(*sc, given) : given;
  if (settings.printScene) printSceneOfParameters(p, settings);
  installStopSignals(io);
  // --threads: the parallel run on that many workers; without it the sequential run.
  p.spec.threads = settings.threads == kAllCores ? run::usableCores() : settings.threads;
  if (settings.parFile || settings.sceneFile) g.setFontFiles(fontFiles(settings));
  setConstants(p);
  io.open(kOutUnit, "iceray.out", textio::OpenMode::OpenOrCreate);
  {
    const std::int32_t threads = p.spec.threads;
    ParTitles titles;
    p.spec = sc ? scene::runSpecOfScene(*sc, *settings.sceneFile, settings.rays, titles)
                : readRunSpec(io, settings.parPath(), settings.rays, titles);
    takeOptions(p.spec, settings);
    if (sc) p.spec.populationNames = populationNamesOf(*sc, p.spec);
    p.spec.threads = threads;
    p.spec.finishingThreads = threads > 0 ? threads : run::usableCores();
    p.d.title1 = titles.title1;
    p.d.title2 = titles.title2;
    p.d.title = runTitle(titles);
    applyRunSpec(p.spec, p.s);
  }
  resolveColours(p);
  s.specst.spectral = p.spec.models.spectral ? 1 : 0;

  const bool ps = p.postscript();
  // The ray count written every kProgressEvery rays in PostScript mode gets a line of its own.
  if (ps && p.progress) p.progress->clearBeforeConsoleLines(kProgressEvery);
  if (ps) {
    writePostscriptPrologue(p.chart);
    s.screen.ixmax = 270;
    s.screen.iymax = 190;
    s.viewst.umax = s.viewst.vmax * 270.0f / 190.0f;
    s.viewst.umin = -s.viewst.umax;
  } else {
    askForAnalysis(p);
    titleScreen(p);
  }

  prepareChart(p);
  // --polarisation, --birefringence.
  s.polphys.physical = p.spec.models.physical;
  s.polphys.birefringent = p.spec.models.birefringent;
  // --image, --stokes, ...: the films, written when the outputs are closed.
  films::FilmSet films = chooseFilms(p);
  // A path option: the walk's face events record each ray's path (paths/path.h).
  if (p.spec.outputs.wantsPaths()) s.pathst.on = 1;
  films::FilmOutput filmOutput{io, p.d.counters};
  // The program outlives this run's outputs: it forgets them however the run ends.
  struct ForgetOutputs {
    Program& p;
    ~ForgetOutputs() { p.films = nullptr; }
  } forget{p};
  p.films = &films;

  for (;;) {
    if (p.recording()) {
      openTraceFile(p.chart);
      s.drawst.idraw = 0;
      p.worker.rng.setseed(s.rayst.iseed);
      s.viewst.ihoriz = 0;
      s.viewst.igrid = 0;
    }
    if (s.screen.icolmod == 1 && !ps) drawLegend(p.chart);
    s.crystst.lfn = 0;
    s.drawst.kdraw = 1;
    if (!p.recording()) skygrid(p.chart, 0, 0);

    const bool toTheEnd = p.spec.threads > 0 ? runRaysParallel(p) : runRays(p);
    if (p.progress) p.progress->finish();
    if (!toTheEnd) {  // the sixth ray-path drawing is done
      g.endgraphics();
      films.writeAll(filmOutput);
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

  if (!ps && p.recording()) {
    g.loadfont(18);
    g.pencolor(14);
    std::int32_t row = s.screen.iymax - 20;
    g.centertext(row, textio::Text<200>("the traces of these rays were written to file iceray.ray"));
  }
  if (p.spec.scattering.tau > 0.0f && !ps) writeSummary(p.chart);
  if (!ps) {
    g.endgraphics();
  } else {
    closePostscript(p.chart);
  }
  if (p.spec.scattering.tau < 0.0f && !ps && s.drawst.idraw != 1) writeHistogram(p.chart);
  films.writeAll(filmOutput);
  if (stopSignal() != 0) {  // after the last ray: the outputs are complete
    io.note("iceray: stopped by " + std::string(stopSignalName()) + " at the end of the run");
    throw textio::ProgramExit{stopStatus()};
  }
  if (films.failed()) throw textio::ProgramExit{1};
  io.stop();
}

}  // namespace iceray
