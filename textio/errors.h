// The kinds of failure of a transfer, open or close, with their fixed report codes and messages.
// Low-level code throws TransferError; TextIO turns it into the run-time error report naming the
// statement and the file, and adds a line of detail where it knows more (the line and field of a
// bad value, the system's reason for a failed open or write).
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
  TransferError(ErrorKind k) : kind(k) {}  // implicit: thrown as TransferError{kind} throughout
  TransferError(ErrorKind k, int os) : kind(k), osError(os) {}
  TransferError(ErrorKind k, std::string_view v) : kind(k), value(v) {}

  // A record longer than kMaxRecordLength: reported as a read that cannot be done.
  static TransferError recordTooLong() {
    TransferError e(ErrorKind::CannotRead);
    e.tooLong = true;
    return e;
  }

  ErrorKind kind;
  int osError = 0;     // errno of the failed system call, 0 when there was none
  std::string value;   // the text of the value that could not be assigned
  bool tooLong = false;
};

// The four digits after the letter F, e.g. 6501.
int errorCode(ErrorKind kind);
const char* errorMessage(ErrorKind kind);

// The complete report: CR LF, "run-time error F6501: READ(file)", CR LF, "- message", CR LF.
std::string errorReport(ErrorKind kind, std::string_view statement, std::string_view file);

// Where a failed transfer stood: the file, the record (line) number, the field the program named.
struct ErrorPlace {
  explicit ErrorPlace(std::string_view f, std::int64_t records = 0, std::string_view name = {})
      : file(f), recordsRead(records), field(name) {}
  std::string_view file;
  std::int64_t recordsRead = 0;  // records consumed before and including the one being read
  std::string_view field;        // empty when the program gave no name
};

// The line written after the report, with CR LF, or empty when it would say nothing new:
//   iceray.par line 20 (number of rays): "3OOOOO" is not an integer
//   iceray.par line 37 (ray numbers to draw): the file has only 36 lines
//   iceray.out: Permission denied
std::string errorDetail(const TransferError& e, const ErrorPlace& place);

}  // namespace textio::detail
