#include "iceray/run/sharedimages.h"

namespace iceray::run {

void SharedImages::addHandedOn(BlockBuffer& buf) const {
  if (!buf.handedOn) return;
  if (image != nullptr) image->mergeShared(buf.image);
  if (stokes != nullptr) stokes->mergeShared(buf.stokes);
  buf.handedOn = false;
}

}  // namespace iceray::run
