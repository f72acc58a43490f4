#include "iceray/run/sharedfilms.h"

namespace iceray::run {

void SharedFilms::addHandedOn(BlockBuffer& buf) const {
  if (!buf.handedOn) return;
  if (films != nullptr) films->mergeShared(buf.films);
  buf.handedOn = false;
}

}  // namespace iceray::run
