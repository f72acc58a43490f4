// Everything one run of iceray works on: the shared state groups, the driver's own variables, and
// the services (text layer, graphics, random numbers). Owned by main; the routines take it by
// reference.
#pragma once

#include <cstdint>
#include <string>

#include "graphics/graphics.h"
#include "graphics/random.h"
#include "iceray/state.h"
#include "textio/textio.h"

namespace iceray {

class Progress;
struct StokesOutputs;
class ImageSink;
struct SceneCrystals;
struct ConvexScratch;

// File units of iceray.
inline constexpr int kParUnit = 1;
inline constexpr int kOutUnit = 2;
inline constexpr int kRayUnit = 8;
inline constexpr int kPsUnit = 9;

// The driver's own variables: titles, class tables, run parameters and the summary counters.
struct Driver {
  textio::Text<80> title1, title2;
  textio::Text<200> title;
  textio::Text<200> text;
  float wclass[11] = {};
  float cumw[11] = {};
  float ang1[11] = {}, ang2[11] = {};
  float tau = 0;
  std::int32_t nray = 0;
  float rsun = 0;
  float rnwave[3] = {1.331f, 1.337f, 1.343f};
  std::int32_t colcls[11] = {1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15};
  float rgbbg[3] = {0, 0, 0};
  std::int32_t ifgcolRead = 0;  // the foreground switch as read, for the PostScript prologue
  float sun[3] = {0, 0, 0};
  float depth = 0;
  // Crystals met, summed over the rays: up to 199 a ray, so it needs more than 32 bits.
  std::int64_t nhitsum = 0;
  std::int32_t ntrans = 0, nrefl = 0;
  // The present run's rays: traced so far, abandoned at the face-event limit or after refused
  // entries, and marked on the chart (pointsMarked counts every mark, the grid's too).
  std::int32_t raysTraced = 0, abandonedAtLimit = 0, abandonedRefused = 0;
  std::int64_t pointsMarked = 0, raysMarked = 0;
  // Angles of the central sun ray and their sines and cosines, fixed for the run.
  float sunPhi = 0, sunTheta = 0;
  float sunCosTheta = 0, sunSinTheta = 0, sunCosPhi = 0, sunSinPhi = 0;
  // sin and cos of the tilt delta = rsun*sqrt(k/32768) for each value k/32768 a uniform number can
  // take: the same bits as the calls, looked up (side by side: one cache line per lookup).
  struct SunDiskTilt {
    float s = 0, c = 0;
  };
  SunDiskTilt sunDisk[32768] = {};
  // Lines of iceray.par on which the checked groups ended (the group's line in the usual layout),
  // named by the parameter checks.
  struct ParLines {
    std::int64_t wclass = 9, hclass = 10, ang1 = 11, ang2 = 12, hvar1 = 13, hvar3 = 14;
    std::int64_t tau = 18, sunel = 19, nray = 20, bounds = 24;
    std::string file = "iceray.par";  // the parameter file as named (--par), for the messages
  } parLines;
  // Length of the simple crystal whose corners eck0 holds (0: none; a composite part may be there).
  float eck0Length = 0;
  // A scene with convex crystals: its populations, drawn in place of the classes (scenetracer.h).
  const SceneCrystals* scene = nullptr;
};

struct Program {
  Program(textio::TextIO& io_, graphics::Graphics& g_) : io(io_), g(g_) {}
  textio::TextIO& io;
  graphics::Graphics& g;
  graphics::Random rng;
  IcerayState s;
  Driver d;
  // The progress line of the run, when main set one up (iceray/progress.h).
  Progress* progress = nullptr;
  // The Stokes image of the chart's rays, when the run writes one (iceray/stokesoutput.h).
  StokesOutputs* stokes = nullptr;
  // The sky image of --image (iceray/imagesink.h), when the driver set one up.
  ImageSink* image = nullptr;
  // The sequential run's convex crystal and path, when d.scene is set.
  ConvexScratch* convex = nullptr;

  // 0: the sequential run (one random stream, ray after ray); N >= 1: the parallel run on N
  // workers (blocks of rays, a stream per block; the same outputs for every N).
  std::int32_t threads = 0;

  bool postscript() const { return s.viewst.postscript(); }
  bool recording() const { return s.viewst.recording(); }
  float uniform() { return rng.uniform(s.rayst.iseed); }
};

}  // namespace iceray
