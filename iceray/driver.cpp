// The run sequence of iceray.
#include "iceray/driver.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "iceray/display/postscript.h"
#include "iceray/display/skyplot.h"
#include "iceray/display/viewarea.h"
#include "iceray/imagesink.h"
#include "iceray/interrupt.h"
#include "iceray/params.h"
#include "iceray/progress.h"
#include "iceray/rayloop.h"
#include "iceray/run/parallelrun.h"
#include "iceray/scene/parscene.h"
#include "iceray/scene/sceneerror.h"
#include "iceray/scenerun.h"
#include "iceray/scene/scenefile.h"
#include "iceray/stats.h"
#include "iceray/stokesoutput.h"
#include "iceray/tracefile.h"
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
  const auto& d = p.d;
  if (p.s.viewst.ianal == 9 || p.s.drawst.idraw == 1 || d.raysTraced == 0 || d.raysMarked != 0) return;
  const std::string n = std::to_string(d.raysTraced);
  if (d.abandonedAtLimit + d.abandonedRefused == d.raysTraced) {
    p.io.note("iceray: the chart holds no ray: all " + n + " rays were abandoned (" +
              std::to_string(d.abandonedAtLimit) + " at the limit of 199 face events)");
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
                     std::to_string(p.d.raysTraced) + " of " + std::to_string(p.d.nray) + " rays: ";
  if (s.viewst.ips == 1) {
    if (s.viewst.ihoriz == 1) skygrid(p, 1, 0);
    if (s.viewst.igrid == 1) skygrid(p, 17, 36);
    closePostscript(p);
    what += "iceray.ps holds the rays traced";
  } else {
    const std::string png = "iceray-" + std::to_string(p.g.snapshots() + 1) + ".png";
    p.g.snapshot(png);
    what += png + " holds the screen as it stands";
  }
  if (p.image) {
    p.image->write(p);
    what += ", " + p.image->files() + " their image";
  }
  if (s.viewst.ianal == 9) {
    p.io.close(kRayUnit);  // kept: a unit left open is dropped with the stopped run
    what += ", iceray.ray their records";
  }
  if (!p.recording()) writeStokesOutputs(p);
  p.io.note(what);
  throw textio::ProgramExit{stopStatus()};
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
  readParameters(p, settings.parPath());
  checkParameters(p);
  std::string text;
  try {
    text = scene::printScene(scene::sceneOfParameters(p), settings.parPath());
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
  auto& c = p.s.consts;
  c.pi = 4.0f * platform::fatan(1.0f);
  c.pihalf = c.pi / 2.0f;
  p.d.rsun = c.pi / 720.0f;
  c.raddeg = 180.0f / c.pi;
  c.nface = 8;
  c.npts = 100;
  c.rindex = p.d.rnwave[0];
  std::fill(std::begin(p.s.tracest.nevent), std::end(p.s.tracest.nevent), 0);
}

void prepareRun(Program& p) {
  auto& s = p.s;
  s.rayst.sinel = platform::fsin(s.rayst.sunel / s.consts.raddeg);
  s.rayst.cosel = platform::fcos(s.rayst.sunel / s.consts.raddeg);
  setSun(p);
  setViewAngles(p);
  s.consts.rindex = 1.331f;
  buildCumulativeWeights(p);
}

void runIceray(Program& p, const Settings& given) {
  auto& s = p.s;
  auto& io = p.io;
  auto& g = p.g;

  const std::optional<scene::Scene> sc = sceneOfCommandLine(p, given);
  // A scene's convex crystals and list of wavelengths: traced by the scene tracer.
  const std::unique_ptr<SceneCrystals> crystals = sc ? sceneCrystalsOf(*sc) : nullptr;
  Settings settings = sc ? scene::settingsWithScene(*sc, given) : given;
  if (crystals && !crystals->wavelengths.empty()) settings.spectral = true;
  if (settings.printScene) printSceneOfParameters(p, settings);
  installStopSignals(io);
  // --threads: the parallel run on that many workers; without it the sequential run.
  p.threads = settings.threads == kAllCores ? run::usableCores() : settings.threads;
  if (settings.parFile || settings.sceneFile) g.setFontFiles(fontFiles(settings));
  setConstants(p);
  io.open(kOutUnit, "iceray.out", textio::OpenMode::OpenOrCreate);
  if (sc) {
    scene::applyScene(crystals ? classPart(*sc) : *sc, p, *settings.sceneFile);
  } else {
    readParameters(p, settings.parPath());
  }
  if (settings.rays) p.d.nray = *settings.rays;
  checkParameters(p);
  deriveParameters(p);
  resolveColours(p);
  s.specst.spectral = settings.spectral ? 1 : 0;

  const bool ps = p.postscript();
  // The ray count written every 20000 rays in PostScript mode gets a line of its own.
  if (ps && p.progress) p.progress->clearBeforeConsoleLines(20000);
  if (ps) {
    writePostscriptPrologue(p);
    s.screen.ixmax = 270;
    s.screen.iymax = 190;
    s.viewst.umax = s.viewst.vmax * 270.0f / 190.0f;
    s.viewst.umin = -s.viewst.umax;
  } else {
    askForAnalysis(p);
    titleScreen(p);
  }

  // The scene's sun disc (the parameter file's is 0.5 degrees across) and its one index.
  if (sc && sc->sunDiameter != 0.5f) p.d.rsun = s.consts.pi * (sc->sunDiameter / 0.5f) / 720.0f;
  prepareRun(p);
  if (sc && sc->light.kind == scene::Light::Kind::Index) s.consts.rindex = sc->light.index;
  // --polarisation, --birefringence, --stokes, --polarisation-image.
  selectPolarisationModel(s, settings);
  const std::unique_ptr<StokesOutputs> stokes = makeStokesOutputs(p, settings);
  // --image: the sky image of the chart's view, written when the outputs are closed.
  std::optional<ImageSink> image;
  // The program outlives this run's outputs: it forgets them however the run ends.
  struct ForgetOutputs {
    Program& p;
    ~ForgetOutputs() { p.stokes = nullptr, p.image = nullptr, p.d.scene = nullptr, p.convex = nullptr; }
  } forget{p};
  p.stokes = stokes.get();
  ConvexScratch convex;
  p.d.scene = crystals.get();
  p.convex = &convex;
  if (settings.wantsImage()) {
    std::string error;
    image = ImageSink::make(p, settings, &error);
    if (!image) {
      io.note("iceray: --image: " + error);
      throw textio::ProgramExit{2};
    }
    p.image = &*image;
  }

  for (;;) {
    if (p.recording()) {
      openTraceFile(p);
      s.drawst.idraw = 0;
      p.rng.setseed(s.rayst.iseed);
      s.viewst.ihoriz = 0;
      s.viewst.igrid = 0;
    }
    if (s.screen.icolmod == 1 && !ps) drawLegend(p);
    s.crystst.lfn = 0;
    s.drawst.kdraw = 1;
    if (!p.recording()) skygrid(p, 0, 0);

    const bool toTheEnd = p.threads > 0 ? run::runRaysParallel(p) : runRays(p);
    if (p.progress) p.progress->finish();
    if (!toTheEnd) {  // the sixth ray-path drawing is done
      g.endgraphics();
      if (p.image) p.image->write(p);
      io.stop();
    }
    if (stopSignal() != 0) endStoppedRun(p);
    noteEmptyChart(p);
    if (!p.recording()) writeStokesOutputs(p);

    if (!ps) {
      io.writeFree(kConsole, {"\a"});
      g.pencolor(s.screen.ifgcol);
    }
    if (s.viewst.ihoriz == 1) skygrid(p, 1, 0);
    if (s.viewst.igrid == 1) skygrid(p, 17, 36);
    if (!ps && s.viewst.analysis()) {
      viewarea(p);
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
  if (p.d.tau > 0.0f && !ps) writeSummary(p);
  if (!ps) {
    g.endgraphics();
  } else {
    closePostscript(p);
  }
  if (p.d.tau < 0.0f && !ps && s.drawst.idraw != 1) writeHistogram(p);
  if (p.image) p.image->write(p);
  if (stopSignal() != 0) {  // after the last ray: the outputs are complete
    io.note("iceray: stopped by " + std::string(stopSignalName()) + " at the end of the run");
    throw textio::ProgramExit{stopStatus()};
  }
  if (p.stokes != nullptr && p.stokes->failed) throw textio::ProgramExit{1};
  io.stop();
}

}  // namespace iceray
