#include "iceray/run/stopflag.h"

#include <csignal>

namespace iceray {

namespace {

volatile std::sig_atomic_t gStopSignal = 0;
volatile std::sig_atomic_t gPolled = 0;

}  // namespace

void raiseStopSignal(int sig) {
  if (gStopSignal == 0) gStopSignal = sig;
}

bool stopPolled() { return gPolled != 0; }

int stopSignal() { return gStopSignal; }

int stopStatus() { return gStopSignal == 0 ? 0 : 128 + gStopSignal; }

std::string_view stopSignalName() { return gStopSignal == SIGTERM ? "SIGTERM" : "SIGINT"; }

PolledStop::PolledStop() : outer_(gPolled == 0) { gPolled = 1; }
PolledStop::~PolledStop() {
  if (outer_) gPolled = 0;
}

void clearStopSignal() { gStopSignal = 0; }

}  // namespace iceray
