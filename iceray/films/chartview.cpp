/*
 * Copies the chart's projection, angles and viewing area from the program state into image
 * settings, with only the width and height coming from the run's outputs; the values are passed on
 * unchecked.
 */
#include "iceray/films/chartview.h"

namespace iceray::films {

render::Projection chartProjection(const IcerayState& s) {
  return s.projst.iproj == 0 ? render::Projection::Gnomonic : render::Projection::Equidistant;
}

render::ImageSettings chartImageSettings(const IcerayState& s, const Outputs& outputs) {
  render::ImageSettings is;
  is.projection = chartProjection(s);
  is.velev = s.projst.velev;
  is.vazim = s.projst.vazim;
  is.vroll = s.projst.vroll;
  is.umin = s.viewst.umin;
  is.umax = s.viewst.umax;
  is.vmin = s.viewst.vmin;
  is.vmax = s.viewst.vmax;
  is.width = outputs.imageWidth;
  is.height = outputs.imageHeight;
  return is;
}

}  // namespace iceray::films
