#include "iceray/runvalue/runstate.h"

#include <algorithm>
#include <iterator>

namespace iceray {

void applyRunSpec(const RunSpec& spec, IcerayState& s) {
  s.consts = spec.consts;
  const auto& c = spec.crystals;
  std::copy(std::begin(c.hclass), std::end(c.hclass), s.shapes.hclass);
  std::copy(std::begin(c.hvar1), std::end(c.hvar1), s.shapes.hvar1);
  std::copy(std::begin(c.hvar3), std::end(c.hvar3), s.shapes.hvar3);
  s.rayst.sunel = spec.light.sunel;
  s.rayst.iseed = spec.iseed;
  const auto& v = spec.view;
  s.projst.iproj = v.iproj;
  s.viewst.umin = v.umin, s.viewst.umax = v.umax, s.viewst.vmin = v.vmin, s.viewst.vmax = v.vmax;
  s.projst.velev = v.velev, s.projst.vazim = v.vazim, s.projst.vroll = v.vroll;
  const auto& ch = spec.chart;
  s.screen.ifgcol = ch.ifgcol, s.screen.ibgcol = ch.ibgcol, s.screen.icolmod = ch.icolmod;
  s.viewst.ihoriz = ch.ihoriz, s.viewst.igrid = ch.igrid, s.viewst.ips = ch.ips;
  s.drawst.idraw = ch.idraw;
  std::copy(std::begin(ch.nrdraw), std::end(ch.nrdraw), s.drawst.nrdraw);
}

}  // namespace iceray
