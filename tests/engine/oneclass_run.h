// A run value for the engine's tests, as the parameter checks and derivations leave it: all the
// weight on one crystal class (ratios 0.5, end ratios 2), sun at 22 degrees, 1000 rays, PostScript
// chart of the whole view.
#pragma once

#include "iceray/crystal/crystalclass.h"
#include "iceray/runvalue/parfile.h"
#include "iceray/runvalue/runstate.h"

namespace icetest {

// Class cls (1 to 8); tau is the optical thickness (negative: one crystal a ray).
inline iceray::RunSpec oneClassRun(int cls, float tau) {
  iceray::RunSpec run;
  run.consts = iceray::startConstants();
  run.light.rsun = run.consts.pi / 720.0f;
  run.light.sunel = 22.0f;
  run.crystals.wclass[cls - 1] = 1.0f;
  for (float& h : run.crystals.hclass) h = 0.5f;
  for (float& h : run.crystals.hvar1) h = 2.0f;
  for (float& h : run.crystals.hvar3) h = 2.0f;
  run.scattering.tau = tau;
  run.nray = 1000;
  run.view.vmax = 1.0f, run.view.vmin = -1.0f, run.view.umax = 1.0f, run.view.umin = -1.0f;
  run.chart.ips = 1;
  iceray::deriveParameters(run);
  iceray::deriveTracing(run);
  return run;
}

}  // namespace icetest
