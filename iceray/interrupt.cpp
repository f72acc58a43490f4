// The stop flag set by SIGINT and SIGTERM, and the end of a console wait it interrupts.
#include "iceray/interrupt.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "textio/replacement.h"

namespace iceray {

namespace {

volatile std::sig_atomic_t gStopSignal = 0;
volatile std::sig_atomic_t gPolled = 0;

extern "C" void onStopSignal(int sig) {
  if (gStopSignal != 0) {
    // A second signal while the first one's outputs are being closed: end at once. The outputs
    // not yet complete have no name (or a temporary one, removed here): the previous files stay.
    textio::removeTemporaryFiles();
    _exit(128 + sig);
  }
  gStopSignal = sig;
  if (gPolled != 0) return;
  // A console read in progress is restarted by the libc after this handler: give it an empty
  // standard input, so that it meets the end of input and the read reports the stop.
  const int saved = errno;
  const int fd = open("/dev/null", O_RDONLY);
  if (fd >= 0) {
    dup2(fd, 0);
    if (fd != 0) close(fd);
  }
  errno = saved;
}

}  // namespace

void installStopSignals(textio::TextIO& io) {
  io.consoleHooks().interrupted = [] { return stopStatus(); };
  struct sigaction sa = {};
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

int stopSignal() { return gStopSignal; }

int stopStatus() { return gStopSignal == 0 ? 0 : 128 + gStopSignal; }

std::string_view stopSignalName() { return gStopSignal == SIGTERM ? "SIGTERM" : "SIGINT"; }

PolledStop::PolledStop() : outer_(gPolled == 0) { gPolled = 1; }
PolledStop::~PolledStop() {
  if (outer_) gPolled = 0;
}

void clearStopSignal() { gStopSignal = 0; }

}  // namespace iceray
