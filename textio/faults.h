// How a run ends: a stop, a run-time error report of the text layer, or a math fault raised by the
// checked elementary functions. Library code throws these; runProgram() at the top of main writes
// the message or report, closes the units and returns the exit status.
#pragma once

#include <string>

namespace textio {

// Thrown after the stop message or error report has been written. Carries the exit status.
struct ProgramExit {
  int status;
};

// Raised by the checked elementary functions (no I/O where it is raised); reported by runProgram
// as "run-time error M620d: MATH" / "- <function>: <KIND> error".
struct MathFault {
  enum class Kind { Domain, Sing, Overflow, Tloss };
  const char* function;
  Kind kind;
};

// Enables the floating-point traps (division by zero, invalid operation, overflow) and installs the
// handler that writes the arithmetic error report (M61xx) and ends the program with status 1.
// Costs nothing in the hot loop.
void installArithmeticTraps();

}  // namespace textio
