// Ending a run early: SIGINT and SIGTERM set a flag that the ray loop polls between rays, so the run
// can close its chart as a complete file and exit with 128 + the signal. A second signal ends the
// program at once (exit status 128 + it), leaving the previous files of the outputs not yet closed. Outside the ray loop the
// program may be waiting for a console line (the libc restarts that read after the handler), so
// there the handler also ends the wait: standard input is switched to an empty source and the
// console read reports the stop instead of an end of input.
#pragma once

#include <string_view>

#include "textio/textio.h"

namespace iceray {

// Installs the handlers for SIGINT and SIGTERM and the console hook that turns a read ended by a
// stop into ProgramExit{128 + signal}.
void installStopSignals(textio::TextIO& io);

// 0 while no stop was asked for, else the number of the signal that asked for it.
int stopSignal();

// The exit status of a stopped run: 130 for SIGINT, 143 for SIGTERM.
int stopStatus();

// "SIGINT" or "SIGTERM".
std::string_view stopSignalName();

// While a ray loop polls the flag, a signal only sets it; otherwise it also ends a console wait.
class PolledStop {
 public:
  PolledStop();
  ~PolledStop();
  PolledStop(const PolledStop&) = delete;
  PolledStop& operator=(const PolledStop&) = delete;

 private:
  bool outer_;
};

// For tests: forget a stop that was asked for.
void clearStopSignal();

}  // namespace iceray
