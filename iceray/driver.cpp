// The run sequence of iceray.
#include "iceray/driver.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "iceray/display/postscript.h"
#include "iceray/display/skyplot.h"
#include "iceray/display/viewarea.h"
#include "iceray/imagesink.h"
#include "iceray/interrupt.h"
#include "iceray/params.h"
#include "iceray/pathoutputs.h"
#include "iceray/progress.h"
#include "iceray/rayloop.h"
#include "iceray/run/parallelrun.h"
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
  if (p.paths) {
    p.paths->write(p);
    what += ", " + p.paths->files() + " their paths";
  }
  if (s.viewst.ianal == 9) {
    p.io.close(kRayUnit);  // kept: a unit left open is dropped with the stopped run
    what += ", iceray.ray their records";
  }
  if (!p.recording()) writeStokesOutputs(p);
  p.io.note(what);
  throw textio::ProgramExit{stopStatus()};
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

void runIceray(Program& p, const Settings& settings) {
  auto& s = p.s;
  auto& io = p.io;
  auto& g = p.g;

  installStopSignals(io);
  // --threads: the parallel run on that many workers; without it the sequential run.
  p.threads = settings.threads == kAllCores ? run::usableCores() : settings.threads;
  if (settings.parFile) g.setFontFiles(fontFiles(settings));
  setConstants(p);
  io.open(kOutUnit, "iceray.out", textio::OpenMode::OpenOrCreate);
  readParameters(p, settings.parPath());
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

  prepareRun(p);
  // --polarisation, --birefringence, --stokes, --polarisation-image.
  selectPolarisationModel(s, settings);
  const std::unique_ptr<StokesOutputs> stokes = makeStokesOutputs(p, settings);
  // --image: the sky image of the chart's view, written when the outputs are closed.
  std::optional<ImageSink> image;
  // The program outlives this run's outputs: it forgets them however the run ends.
  struct ForgetOutputs {
    Program& p;
    ~ForgetOutputs() { p.stokes = nullptr, p.image = nullptr, p.paths = nullptr; }
  } forget{p};
  p.stokes = stokes.get();
  if (settings.wantsImage()) {
    std::string error;
    image = ImageSink::make(p, settings, &error);
    if (!image) {
      io.note("iceray: --image: " + error);
      throw textio::ProgramExit{2};
    }
    p.image = &*image;
  }
  // --path, --image-layer, --image-paths, --paths-report: the walk records each ray's path.
  std::unique_ptr<PathOutputs> pathOutputs;
  if (settings.wantsPaths()) {
    std::string error;
    pathOutputs = PathOutputs::make(p, settings, &error);
    if (!pathOutputs) {
      io.note("iceray: " + error);
      throw textio::ProgramExit{2};
    }
    p.paths = pathOutputs.get();
    s.pathst.on = 1;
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
      if (p.paths) p.paths->write(p);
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
  if (p.paths) p.paths->write(p);
  if (stopSignal() != 0) {  // after the last ray: the outputs are complete
    io.note("iceray: stopped by " + std::string(stopSignalName()) + " at the end of the run");
    throw textio::ProgramExit{stopStatus()};
  }
  if (p.stokes != nullptr && p.stokes->failed) throw textio::ProgramExit{1};
  io.stop();
}

}  // namespace iceray
