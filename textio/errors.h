// The kinds of failure of a transfer, open or close, with their fixed report codes and messages.
// Low-level code throws TransferError; TextIO turns it into the run-time error report naming the
// statement and the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace textio::detail {

enum class ErrorKind : std::uint8_t {
  EndOfFile,
  InvalidInteger,
  InvalidReal,
  IntegerOutOfRange,
  RealOutOfRange,
  RepeatCount,
  InvalidText,
  FileNotFound,
  CannotOpen,
  CannotRead,
  CannotWrite,
  UnitNotOpen,
};

struct TransferError {
  ErrorKind kind;
};

// The four digits after the letter F, e.g. 6501.
int errorCode(ErrorKind kind);
const char* errorMessage(ErrorKind kind);

// The complete report: CR LF, "run-time error F6501: READ(file)", CR LF, "- message", CR LF.
std::string errorReport(ErrorKind kind, std::string_view statement, std::string_view file);

}  // namespace textio::detail
