// --walk: whether the run's convex crystals take the packet walk (engine/packetrun.h), and on which
// dispatch path; a note on the error output when it was asked for and cannot trace the run.
#pragma once

#include <memory>

#include "iceray/app/cli.h"
#include "iceray/app/program.h"
#include "iceray/engine/packetrun.h"

namespace iceray {

// The packet walk of the run (none for --walk scalar, or where packetWalkRefusal speaks; --walk
// given on the command line then says why).
std::shared_ptr<const PacketRun> choosePacketWalk(Program& p, const Settings& settings);

}  // namespace iceray
