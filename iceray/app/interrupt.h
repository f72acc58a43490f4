// Ending a run early: SIGINT and SIGTERM raise the stop flag (run/stopflag.h) that the ray loop
// polls between rays, so the run can close its chart as a complete file and exit with 128 + the
// signal. A second signal ends the program at once (exit status 128 + it), leaving the previous
// files of the outputs not yet closed. Outside the ray loop the
// program may be waiting for a console line (the libc restarts that read after the handler), so
// there the handler also ends the wait: standard input is switched to an empty source and the
// console read reports the stop instead of an end of input.
#pragma once

#include "iceray/run/stopflag.h"
#include "textio/textio.h"

namespace iceray {

// Installs the handlers for SIGINT and SIGTERM and the console hook that turns a read ended by a
// stop into ProgramExit{128 + signal}.
void installStopSignals(textio::TextIO& io);

}  // namespace iceray
