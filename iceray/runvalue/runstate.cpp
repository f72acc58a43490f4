/*
 * Copies a run's constants, crystal shapes, sun elevation, seed, view and chart codes into the
 * state groups by plain assignment, so repeating the call with the same RunSpec writes the same
 * values again.
 */
#include "iceray/runvalue/runstate.h"

#include <algorithm>
#include <iterator>

namespace iceray {

void applyRunSpec(const RunSpec& runSpec, IcerayState& s) {
  s.consts = runSpec.consts;
  const auto& c = runSpec.crystals;
  // Built-in arrays cannot be assigned, hence std::copy, which needs each destination to be at
  // least as long.
  std::copy(std::begin(c.hclass), std::end(c.hclass), s.shapes.hclass);
  std::copy(std::begin(c.hvar1), std::end(c.hvar1), s.shapes.hvar1);
  std::copy(std::begin(c.hvar3), std::end(c.hvar3), s.shapes.hvar3);
  s.rayst.sunel = runSpec.light.sunel;
  s.rayst.iseed = runSpec.iseed;
  const auto& v = runSpec.view;
  s.projst.iproj = v.iproj;
  s.viewst.umin = v.umin, s.viewst.umax = v.umax, s.viewst.vmin = v.vmin, s.viewst.vmax = v.vmax;
  s.projst.velev = v.velev, s.projst.vazim = v.vazim, s.projst.vroll = v.vroll;
  const auto& ch = runSpec.chart;
  s.screen.ifgcol = ch.ifgcol, s.screen.ibgcol = ch.ibgcol, s.screen.icolmod = ch.icolmod;
  s.viewst.ihoriz = ch.ihoriz, s.viewst.igrid = ch.igrid, s.viewst.ips = ch.ips;
  s.drawst.idraw = ch.idraw;
  std::copy(std::begin(ch.nrdraw), std::end(ch.nrdraw), s.drawst.nrdraw);
}

}  // namespace iceray
