// The stop flag set by SIGINT and SIGTERM.
#include "iceray/interrupt.h"

#include <csignal>

namespace iceray {

namespace {

volatile std::sig_atomic_t gStopSignal = 0;

extern "C" void onStopSignal(int sig) { gStopSignal = sig; }

}  // namespace

void installStopSignals() {
  struct sigaction sa = {};
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

int stopSignal() { return gStopSignal; }

}  // namespace iceray
