// The named groups of shared state of iceray. All state is fixed-size; one IcerayState is owned by
// main and handed by reference to the routines, so tests can build a fresh state per case.
// Arrays are 0-based: element k of a table (k from 1) is stored at [k - 1].
#pragma once

#include <cstdint>

#include "iceray/paths/path.h"

namespace iceray {

// The sizes of the program's tables and the limits they set.
inline constexpr int kClasses = 11;         // crystal classes: 1-7 simple, 8-11 composite
inline constexpr int kFirstComposite = 8;   // classes from here on are composite crystals
inline constexpr int kTraceSlots = 200;     // trace codes of a ray, bins of the event histogram
inline constexpr int kDrawings = 6;         // ray-path drawings of a run
inline constexpr int kHistogramBins = 20;   // bins of the histogram printed at the end

struct Consts {
  float pi = 0, pihalf = 0, raddeg = 0;
  float r = 1.0f, h = 0, rcry = 0;  // hexagon radius, crystal length, bounding-sphere radius
  float rindex = 1.331f;
  std::int32_t nface = 8;
  std::int32_t npts = 100;
};

struct Screen {
  std::int32_t ixmax = 0, iymax = 0, ncols = 0, nrows = 0;
  std::int32_t ibgcol = 0, ifgcol = 0, icolmod = 0;
};

struct Viewst {
  float umin = 0, umax = 0, vmin = 0, vmax = 0;
  std::int32_t ips = 0, ihoriz = 0, igrid = 0;
  std::int32_t imult = 0;  // crystals the current ray has met so far
  std::int32_t ix1 = 0, ix2 = 0, iy1 = 0, iy2 = 0;  // analysis window corners
  std::int32_t ianal = 0;
  float xcen = 0, ycen = 0, zoom = 0;

  // The modes of a run: the chart goes to iceray.ps (else the screen); the analysis was asked for
  // (a second, recording run follows the first); this is the recording run.
  static constexpr std::int32_t kPostscript = 1;  // ips
  static constexpr std::int32_t kAnalysis = 1;    // ianal: asked for
  static constexpr std::int32_t kRecording = 9;   // ianal: the recording run
  bool postscript() const { return ips == kPostscript; }
  bool analysis() const { return ianal == kAnalysis; }
  bool recording() const { return ianal == kRecording; }
};

struct Rayst {
  float sunel = 0, sinel = 0, cosel = 0;
  float R1[3] = {0, 0, 0};
  float av3[3] = {0, 0, 0};
  float hitp[3] = {0, 0, 0};
  float alpha = 0, beta = 0;
  float vn3[3] = {0, 0, 0};
  float uplot = 0, vplot = 0;
  std::int16_t iseed = 0;
};

struct Tracest {
  std::int32_t igen = 0;
  std::int16_t neb = 0;
  std::int32_t itot = 0, irefl = 0;
  std::int32_t trace[kTraceSlots] = {};
  std::int32_t itrace = 0;  // the event histogram nevent is with the run's counters (RunCounters)
};

struct Crystst {
  std::int32_t ktyp = 1;
  std::int32_t loop1 = 0;
  std::int16_t Tri = 0;
  std::int32_t lfn = 0;
};

struct Shapes {
  float ff[kClasses] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  float fvar[3] = {0, 0, 0};
  float wvar[3] = {0, 0, 0};
  float hclass[kClasses] = {};
  float hvar1[kClasses] = {};
  float hvar3[kClasses] = {};
};

struct Orient {
  float ang1r = 0, ang2r = 0;
};

struct Projst {
  float velev = 0, vazim = 0, vroll = 0;
  float sinve = 0, cosve = 0;  // sine and cosine of velev
  float sinva = 0, cosva = 0;  // of vazim
  float sinvr = 0, cosvr = 0;  // of vroll
  std::int32_t iproj = 0;
};

struct Drawst {
  std::int32_t ixp[kTraceSlots] = {}, iyp[kTraceSlots] = {};
  std::int32_t ile = 0, icol = 0, irow = 0, icell = 0;
  std::int32_t nrdraw[kDrawings] = {};
  std::int32_t idraw = 0, kdraw = 1;
};

struct Geom {
  float eck0[12][3] = {};
  float eck[12][3] = {};
  float fnorm[8][3] = {};
};

struct Polar {
  float evec[3] = {0, 0, 0};
};

struct Frame {
  float sv3[3] = {0, 0, 0}, tv3[3] = {0, 0, 0}, lv3[3] = {0, 0, 0};
};

// Working values of the crystal walk that belong to no named group: the shape of the current part,
// the entry disk, the drawn angles and the rotation built from them.
struct Walkst {
  float dzuh = 1.0f;
  float rdisk = 0;
  float dw1 = 0, dw2 = 0, dw3 = 0;
  float DrehMa[3][3] = {};
  float uvec[3] = {0, 0, 0}, vvec[3] = {0, 0, 0};
  float psi = 0, rho = 0;
  float prefl = 0;
};

// The physical polarisation model, off unless a run asks for it (polarisation.h): the switch, the
// ray's electric field as a complex 3-vector perpendicular to av3 (unit norm), and for birefringent
// ice (birefringence.h) the wave type inside the crystal. The default optics never read it.
struct Polphys {
  std::int32_t physical = 0;      // 1: the field below replaces evec in the optics at every face
  std::int32_t birefringent = 0;  // 1 (with physical): ice uniaxial, optic axis along the prism axis
  float dn = 0.0014f;             // n_e - n_o; n_o is consts.rindex
  float fre[3] = {0, 0, 0}, fim[3] = {0, 0, 0};  // real and imaginary parts of the field
  std::int32_t wave = 0;          // inside a birefringent crystal: 0 ordinary, 1 extraordinary
};

// A spectral run (--spectral, engine/wavelength.h): the switch and the wavelength of the current ray,
// whose refractive index is in consts.rindex. Off in the default run.
struct Specst {
  std::int32_t spectral = 0;
  float nm = 0;
};

// The ray's path (iceray/paths/), recorded from the walk's face events when a run asks for paths
// (--path, --paths-report, --image-paths, --image-layer); off in the default run. imult is the
// crystal count at the last entry, which tells a new crystal from a restarted one; population
// the population of the crystal walked when the run's populations are not the parameter file's
// classes (-1: the class, ktyp - 1).
struct Pathst {
  std::int32_t on = 0;
  std::int32_t imult = 0;
  std::int32_t population = -1;
  paths::Path path;
};

struct IcerayState {
  Consts consts;
  Screen screen;
  Viewst viewst;
  Rayst rayst;
  Tracest tracest;
  Crystst crystst;
  Shapes shapes;
  Orient orient;
  Projst projst;
  Drawst drawst;
  Geom geom;
  Polar polar;
  Frame frame;
  Walkst walk;
  Polphys polphys;
  Specst specst;
  Pathst pathst;
};

}  // namespace iceray
