// Ending a long run early: SIGINT and SIGTERM set a flag that the ray loops poll between rays (or
// blocks), so the run can close its chart as a complete file and exit with 128 + the signal.
#pragma once

namespace iceray {

// Installs the handlers for SIGINT and SIGTERM.
void installStopSignals();

// 0 while no stop was asked for, else the number of the signal that asked for it.
int stopSignal();

}  // namespace iceray
