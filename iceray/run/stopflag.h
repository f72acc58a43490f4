// The stop flag: raised by SIGINT or SIGTERM (the program installs the handlers, app/interrupt.h),
// polled between rays and between blocks, so that a run can end after the rays it has traced with
// its outputs complete, and exit with 128 + the signal.
#pragma once

#include <string_view>

namespace iceray {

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

// For the signal handler (async-signal-safe): raise the flag for sig (the first signal counts), and
// whether a loop polls it.
void raiseStopSignal(int sig);
bool stopPolled();

// For tests: forget a stop that was asked for.
void clearStopSignal();

}  // namespace iceray
