#include "textio/errors.h"

namespace textio::detail {

int errorCode(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::FileNotFound: return 6416;
    case ErrorKind::CannotOpen: return 6417;
    case ErrorKind::CannotRead: return 6418;
    case ErrorKind::CannotWrite: return 6419;
    case ErrorKind::UnitNotOpen: return 6420;
    case ErrorKind::EndOfFile: return 6501;
    case ErrorKind::InvalidInteger: return 6502;
    case ErrorKind::InvalidReal: return 6503;
    case ErrorKind::IntegerOutOfRange: return 6504;
    case ErrorKind::RealOutOfRange: return 6505;
    case ErrorKind::RepeatCount: return 6506;
    case ErrorKind::InvalidText: return 6507;
  }
  return 6999;
}

const char* errorMessage(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::FileNotFound: return "file not found";
    case ErrorKind::CannotOpen: return "cannot open file";
    case ErrorKind::CannotRead: return "cannot read file";
    case ErrorKind::CannotWrite: return "cannot write file (disk full or write-protected)";
    case ErrorKind::UnitNotOpen: return "unit not open";
    case ErrorKind::EndOfFile: return "end of file encountered";
    case ErrorKind::InvalidInteger: return "invalid integer";
    case ErrorKind::InvalidReal: return "invalid real";
    case ErrorKind::IntegerOutOfRange: return "integer out of range";
    case ErrorKind::RealOutOfRange: return "real out of range";
    case ErrorKind::RepeatCount: return "repeat count below 1";
    case ErrorKind::InvalidText: return "text value not enclosed in apostrophes";
  }
  return "input/output error";
}

std::string errorReport(ErrorKind kind, std::string_view statement, std::string_view file) {
  std::string r = "\r\nrun-time error F";
  r += std::to_string(errorCode(kind));
  r += ": ";
  r += statement;
  r += '(';
  r += file;
  r += ")\r\n- ";
  r += errorMessage(kind);
  r += "\r\n";
  return r;
}

}  // namespace textio::detail
