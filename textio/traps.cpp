// Floating-point traps: division by zero, invalid operation and overflow raise SIGFPE, whose
// handler writes the arithmetic error report straight to file descriptor 2, removes the temporaries
// of unfinished outputs (the previous files stay) and ends the process.
#include <fenv.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "textio/faults.h"
#include "textio/replacement.h"

namespace textio {

namespace {

void writeString(const char* s) {
  std::size_t n = std::strlen(s);
  while (n > 0) {
    const ssize_t w = ::write(2, s, n);
    if (w <= 0) return;
    s += w;
    n -= static_cast<std::size_t>(w);
  }
}

void onArithmeticFault(int, siginfo_t* info, void*) {
  const char* report;
  switch (info ? info->si_code : 0) {
    case FPE_FLTDIV:
    case FPE_INTDIV:
      report = "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by 0\r\n";
      break;
    case FPE_FLTINV:
      report = "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n";
      break;
    case FPE_FLTOVF:
    case FPE_INTOVF:
      report = "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n";
      break;
    case FPE_FLTUND:
      report = "\r\nrun-time error M6105: MATH\r\n- floating-point error: underflow\r\n";
      break;
    default:
      report = "\r\nrun-time error M6106: MATH\r\n- floating-point error: inexact or unknown\r\n";
      break;
  }
  writeString(report);
  removeTemporaryFiles();
  ::_exit(1);
}

}  // namespace

void installArithmeticTraps() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = onArithmeticFault;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGFPE, &sa, nullptr);
  feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
}

}  // namespace textio
