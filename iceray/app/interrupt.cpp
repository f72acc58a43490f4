// The handlers of SIGINT and SIGTERM, and the end of a console wait they interrupt.
#include "iceray/app/interrupt.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "textio/replacement.h"

namespace iceray {

namespace {

extern "C" void onStopSignal(int sig) {
  if (stopSignal() != 0) {
    // A second signal while the first one's outputs are being closed: end at once. The outputs
    // not yet complete have no name (or a temporary one, removed here): the previous files stay.
    textio::removeTemporaryFiles();
    _exit(128 + sig);
  }
  raiseStopSignal(sig);
  if (stopPolled()) return;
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

}  // namespace iceray
