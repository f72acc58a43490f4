#include "textio/errors.h"

#include <cerrno>
#include <cstring>

#include "textio/textio.h"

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

namespace {

// A value as the detail line shows it: in quotes, control characters as '?', long ones cut.
std::string quoted(std::string_view v) {
  constexpr std::size_t kShown = 40;
  std::string q = "\"";
  for (std::size_t i = 0; i < v.size() && i < kShown; ++i) {
    const unsigned char c = static_cast<unsigned char>(v[i]);
    q += c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c);
  }
  if (v.size() > kShown) q += "...";
  q += '"';
  return q;
}

// What is wrong with a value of the given kind, after its quoted text.
const char* valueProblem(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::InvalidInteger: return " is not an integer";
    case ErrorKind::InvalidReal: return " is not a number";
    case ErrorKind::IntegerOutOfRange: return " is outside the range of an integer";
    case ErrorKind::RealOutOfRange: return " is outside the range of a real";
    case ErrorKind::RepeatCount: return " has a repeat count below 1";
    case ErrorKind::InvalidText: return " is not enclosed in apostrophes";
    default: return " cannot be read";
  }
}

// "file line N (field): " or "file line N: ".
std::string at(const ErrorPlace& place, std::int64_t line) {
  std::string s(place.file);
  s += " line ";
  s += std::to_string(line);
  if (!place.field.empty()) {
    s += " (";
    s += place.field;
    s += ')';
  }
  s += ": ";
  return s;
}

}  // namespace

std::string errorDetail(const TransferError& e, const ErrorPlace& place) {
  std::string d;
  if (e.tooLong) {
    d = at(place, place.recordsRead + 1) + "the line is longer than " + std::to_string(kMaxRecordLength) +
        " characters";
  } else if (e.osError != 0) {
    // "file not found" and "disk full" say it already.
    if ((e.kind == ErrorKind::FileNotFound && e.osError == ENOENT) ||
        (e.kind == ErrorKind::CannotWrite && e.osError == ENOSPC))
      return {};
    d = std::string(place.file) + ": ";
    if ((e.kind == ErrorKind::CannotOpen || e.kind == ErrorKind::CannotWrite) && e.osError == ENOENT) {
      // A new file that cannot be made for want of its directory.
      const std::size_t slash = place.file.rfind('/');
      d += slash == std::string_view::npos || slash == 0
               ? std::string("no such directory")
               : "the directory " + std::string(place.file.substr(0, slash)) + " does not exist";
    } else {
      d += std::strerror(e.osError);
    }
  } else if (place.field.empty()) {
    return {};  // a read the program gave no name: the report says it all
  } else if (e.kind == ErrorKind::EndOfFile) {
    d = at(place, place.recordsRead + 1);
    d += place.recordsRead == 0 ? std::string("the file is empty")
                                : "the file has only " + std::to_string(place.recordsRead) +
                                      (place.recordsRead == 1 ? " line" : " lines");
  } else if (!e.value.empty() || e.kind != ErrorKind::CannotRead) {
    d = at(place, place.recordsRead) + quoted(e.value) + valueProblem(e.kind);
  } else {
    return {};
  }
  d += "\r\n";
  return d;
}

}  // namespace textio::detail
