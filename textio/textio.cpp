// TextIO: the units (console and files), the console line discipline, stops and error reports.
#include "textio/textio.h"

#include <array>
#include <istream>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "textio/errors.h"
#include "textio/file_unit.h"
#include "textio/reader.h"
#include "textio/replacement.h"
#include "textio/writer.h"

namespace textio {

namespace {
constexpr int kMaxUnits = 100;
}  // namespace

using detail::ErrorKind;
using detail::ErrorPlace;
using detail::FileUnit;
using detail::TransferError;

struct TextIO::Impl : detail::RecordSource {
  Impl(std::istream& i, std::ostream& o, std::ostream& e) : in(i), out(o), err(e) { scratch.resize(4096); }

  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  ConsoleHooks hooks;
  bool linePending = false;  // the cursor stands behind a record shown on the console
  bool noAdvance = false;    // that record ended with '\': the next one follows without line control
  std::array<std::unique_ptr<FileUnit>, kMaxUnits> units;
  std::vector<char> scratch;  // storage of the record being built
  std::string line;           // the last console line read
  std::int64_t consoleLines = 0;
  bool inputEnded = false;  // standard input met its end: every later read meets it at once
  bool outputFailed = false;  // standard output could not be written (reported once)
  int dirfd = AT_FDCWD;
  // Whole-file outputs created ahead of their bytes (reserveFile), by name.
  std::vector<std::pair<std::string, std::unique_ptr<ReplacementFile>>> reserved;

  void send(std::string_view bytes) {
    if (bytes.empty()) return;
    if (hooks.output) hooks.output(bytes);
    if (!outputFailed) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // Writes out the console output; standard output that takes no more (a full disk, a closed
  // descriptor) is a WRITE report on CON.
  void flushOut() {
    if (outputFailed) return;
    out.flush();
    if (!out) {
      outputFailed = true;
      fail(ErrorKind::CannotWrite, "WRITE", kConsoleName);
    }
  }

  // One line of standard input without its LF; false at the end of input. A last line without LF
  // counts once: the end of input is remembered, so the next read meets it.
  bool readInputLine() {
    line.clear();
    if (inputEnded) return false;
    std::streambuf* sb = in.rdbuf();
    if (sb == nullptr) {
      inputEnded = true;
      return false;
    }
    for (;;) {
      const int c = sb->sbumpc();
      if (c == std::char_traits<char>::eof()) {
        inputEnded = true;
        return !line.empty();
      }
      if (c == '\n') return true;
      if (line.size() > kMaxRecordLength) throw TransferError::recordTooLong();  // room for a CR
      line.push_back(static_cast<char>(c));
    }
  }

  // The first character of a console record is line control and is not shown.
  void consoleRecord(std::string_view rec, bool endsWithoutAdvance) {
    if (noAdvance) {
      send(rec);
      noAdvance = false;
    } else {
      const char control = rec.empty() ? ' ' : rec[0];
      switch (control) {
        case '0':
          send(linePending ? "\r\n\r\n" : "\r\n");
          break;
        case '1':
          send("\r\n\f\b \r");
          break;
        case '+':
          send("\r");
          break;
        default:
          if (linePending) send("\r\n");
          break;
      }
      if (!rec.empty()) send(rec.substr(1));
    }
    linePending = true;
    if (endsWithoutAdvance) noAdvance = true;
  }

  // The console as a record source: one line per record.
  std::string_view next() override {
    if (linePending && !noAdvance) send("\r\n");
    linePending = noAdvance = false;
    flushOut();
    if (hooks.beforeRead) hooks.beforeRead();
    if (hooks.readLine) {
      std::optional<std::string> l = hooks.readLine();
      if (!l) endOfInput();
      line = std::move(*l);
    } else if (!readInputLine()) {
      endOfInput();
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxRecordLength) throw TransferError::recordTooLong();
    ++consoleLines;
    if (hooks.lineRead) hooks.lineRead(line);
    return line;
  }

  [[noreturn]] void endOfInput() {
    if (hooks.interrupted) {
      if (const int status = hooks.interrupted(); status != 0) throw ProgramExit{status};
    }
    throw TransferError{ErrorKind::EndOfFile};
  }

  [[noreturn]] void fail(ErrorKind kind, const char* statement, std::string_view file) {
    fail(TransferError(kind), statement, ErrorPlace{file});
  }

  // The report, and after it the line of detail when there is one.
  [[noreturn]] void fail(const TransferError& e, const char* statement, const ErrorPlace& place) {
    if (!outputFailed) out.flush();
    err << detail::errorReport(e.kind, statement, place.file) << detail::errorDetail(e, place);
    err.flush();
    throw ProgramExit{1};
  }

  FileUnit* find(int unit) const {
    if (unit < 0 || unit >= kMaxUnits) return nullptr;
    return units[static_cast<std::size_t>(unit)].get();
  }

  FileUnit& file(int unit, const char* statement) {
    if (FileUnit* u = find(unit)) return *u;
    if (unit != kConsole && (unit < 0 || unit >= kMaxUnits)) {
      throw std::invalid_argument("unit number out of range: " + std::to_string(unit));
    }
    fail(ErrorKind::UnitNotOpen, statement, std::to_string(unit));
  }

  template <class Produce>
  void write(int unit, Produce&& produce) {
    detail::RecordBuilder rec(scratch);
    if (unit == kConsole) {
      produce(rec, [this](std::string_view r, bool noAdv) { consoleRecord(r, noAdv); });
      flushOut();
      return;
    }
    FileUnit& u = file(unit, "WRITE");
    try {
      produce(rec, [&u](std::string_view r, bool) { u.writeRecord(r); });
    } catch (const TransferError& e) {
      fail(e, "WRITE", ErrorPlace{u.name()});
    }
  }

  template <class Consume>
  void read(int unit, std::string_view field, Consume&& consume) {
    if (unit == kConsole) {
      try {
        consume(static_cast<detail::RecordSource&>(*this));
      } catch (const TransferError& e) {
        fail(e, "READ", ErrorPlace{kConsoleName, consoleLines, field});
      }
      return;
    }
    FileUnit& u = file(unit, "READ");
    try {
      consume(static_cast<detail::RecordSource&>(u));
    } catch (const TransferError& e) {
      fail(e, "READ", ErrorPlace{u.name(), u.recordsRead(), field});
    }
  }

  void endLineForStop(std::string_view message) {
    if (linePending) send("\r\n");
    send(message);
    send("\r\n");
    linePending = noAdvance = false;
    flushOut();
  }
};

TextIO::TextIO(std::istream& in, std::ostream& out, std::ostream& err) : impl_(std::make_unique<Impl>(in, out, err)) {}

TextIO::~TextIO() {
  // Units still open at destruction (no runProgram) are written out quietly; a Replace unit never
  // closed was not finished and leaves the previous file.
  for (auto& u : impl_->units)
    if (u) u->abandon();
}

void TextIO::setDirectory(int dirfd) { impl_->dirfd = dirfd; }

void TextIO::open(int unit, const std::string& file, OpenMode mode) {
  if (unit < 0 || unit >= kMaxUnits) throw std::invalid_argument("cannot open unit " + std::to_string(unit));
  if (impl_->find(unit)) close(unit);
  try {
    impl_->units[static_cast<std::size_t>(unit)] = std::make_unique<FileUnit>(impl_->dirfd, file, mode);
  } catch (const TransferError& e) {
    impl_->fail(e, "OPEN", ErrorPlace{file});
  }
}

void TextIO::close(int unit) {
  FileUnit* u = impl_->find(unit);
  if (u == nullptr) return;  // the console, or a unit not open
  std::unique_ptr<FileUnit> owned = std::move(impl_->units[static_cast<std::size_t>(unit)]);
  try {
    owned->close();
  } catch (const TransferError& e) {
    impl_->fail(e, "CLOSE", ErrorPlace{owned->name()});
  }
}

void TextIO::closeAll() {
  std::optional<std::pair<TransferError, std::string>> failure;
  for (auto& slot : impl_->units) {
    if (!slot) continue;
    std::unique_ptr<FileUnit> owned = std::move(slot);
    try {
      owned->close();
    } catch (const TransferError& e) {
      if (!failure) failure.emplace(e, owned->name());
    }
  }
  impl_->flushOut();
  if (failure) impl_->fail(failure->first, "CLOSE", ErrorPlace{failure->second});
}

void TextIO::discardAll() {
  impl_->reserved.clear();
  for (auto& slot : impl_->units) {
    if (!slot) continue;
    std::unique_ptr<FileUnit> owned = std::move(slot);
    owned->abandon();
  }
}

void TextIO::reserveFile(const std::string& file) {
  try {
    impl_->reserved.emplace_back(file, std::make_unique<ReplacementFile>(impl_->dirfd, file));
  } catch (const TransferError& e) {
    impl_->fail(e, "OPEN", ErrorPlace{file});
  }
}

void TextIO::writeFile(const std::string& file, std::span<const unsigned char> bytes) {
  std::unique_ptr<ReplacementFile> reserved;
  auto& r = impl_->reserved;
  for (auto it = r.begin(); it != r.end(); ++it) {
    if (it->first == file) {
      reserved = std::move(it->second);
      r.erase(it);
      break;
    }
  }
  try {
    if (reserved) {
      reserved->write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      reserved->commit();
    } else {
      replaceFileContent(impl_->dirfd, file, bytes);
    }
  } catch (const TransferError& e) {
    TransferError w = e;
    w.kind = ErrorKind::CannotWrite;  // a directory that takes no new file, too
    impl_->fail(w, "WRITE", ErrorPlace{file});
  }
}

bool TextIO::isOpen(int unit) const { return unit == kConsole || impl_->find(unit) != nullptr; }

std::int64_t TextIO::recordsRead(int unit) const {
  if (unit == kConsole) return impl_->consoleLines;
  const FileUnit* u = impl_->find(unit);
  return u ? u->recordsRead() : 0;
}

void TextIO::write(int unit, const Format& format, std::initializer_list<OutItem> items) {
  write(unit, format, std::span<const OutItem>(items.begin(), items.size()));
}

void TextIO::write(int unit, const Format& format, std::span<const OutItem> items) {
  const detail::FormatData& f = detail::formatData(format);
  impl_->write(unit, [&](detail::RecordBuilder& rec, auto&& sink) { detail::writeFormatted(f, items, rec, sink); });
}

void TextIO::writeFree(int unit, std::initializer_list<OutItem> items) {
  const std::span<const OutItem> s(items.begin(), items.size());
  impl_->write(unit, [&](detail::RecordBuilder& rec, auto&& sink) { detail::writeFree(s, rec, sink); });
}

void TextIO::writeRecord(int unit, std::string_view record) {
  impl_->write(unit, [&](detail::RecordBuilder&, auto&& sink) { sink(record, false); });
}

void putFixedField(std::span<char> dest, int d, float v) {
  detail::putFixed(dest.data(), static_cast<int>(dest.size()), d, v);
}

void TextIO::read(int unit, const Format& format, std::initializer_list<InItem> items, std::string_view field) {
  const detail::FormatData& f = detail::formatData(format);
  const std::span<const InItem> s(items.begin(), items.size());
  impl_->read(unit, field, [&](detail::RecordSource& src) { detail::readFormatted(f, s, src); });
}

void TextIO::readFree(int unit, std::initializer_list<InItem> items, std::string_view field) {
  const std::span<const InItem> s(items.begin(), items.size());
  impl_->read(unit, field, [&](detail::RecordSource& src) { detail::readFree(s, src); });
}

void TextIO::stop() { stop("Stop - Program terminated."); }

void TextIO::stopQuietly() {
  if (impl_->linePending && !impl_->noAdvance) impl_->send("\r\n");
  impl_->linePending = impl_->noAdvance = false;
  impl_->flushOut();
  throw ProgramExit{0};
}

void TextIO::stop(std::string_view message) {
  impl_->endLineForStop(message);
  throw ProgramExit{0};
}

void TextIO::reportMathFault(const MathFault& fault) {
  static constexpr const char* kKinds[] = {"DOMAIN", "SING", "OVERFLOW", "TLOSS"};
  const int k = static_cast<int>(fault.kind);
  if (!impl_->outputFailed) impl_->out.flush();
  impl_->err << "\r\nrun-time error M620" << (k + 1) << ": MATH\r\n- " << (fault.function ? fault.function : "?")
             << ": " << kKinds[k] << " error\r\n";
  impl_->err.flush();
  throw ProgramExit{1};
}

ConsoleHooks& TextIO::consoleHooks() { return impl_->hooks; }

void TextIO::flush() { impl_->flushOut(); }

void TextIO::note(std::string_view line, bool endConsoleLine) {
  // A console line still open (a ray count) gets its line end first, so that the note stands on
  // a line of its own where both streams meet; the next record then starts without one.
  if (endConsoleLine && impl_->linePending && !impl_->noAdvance) {
    impl_->send("\r\n");
    impl_->linePending = false;
  }
  impl_->flushOut();
  impl_->err << line << '\n';
  impl_->err.flush();
}

void writeInternal(std::span<char> record, const Format& format, std::initializer_list<OutItem> items) {
  thread_local std::vector<char> storage;
  detail::RecordBuilder rec(storage);
  bool first = true;
  detail::writeFormatted(detail::formatData(format), std::span<const OutItem>(items.begin(), items.size()), rec,
                         [&](std::string_view r, bool) {
                           if (!first) return;  // an internal record holds exactly one record
                           first = false;
                           const std::size_t n = std::min(r.size(), record.size());
                           std::copy_n(r.data(), n, record.data());
                           std::fill(record.begin() + static_cast<std::ptrdiff_t>(n), record.end(), ' ');
                         });
}

namespace {

// An exception the program does not expect: a report in the usual layout, exit status 1.
int reportInternal(std::ostream& err, std::string_view what) {
  err << "\r\nrun-time error: " << what << "\r\n";
  err.flush();
  return 1;
}

}  // namespace

int runProgram(TextIO& io, const std::function<void()>& body) {
  // Runs one step and turns every way it can end into an exit status.
  auto guarded = [&io](const std::function<void()>& step) -> int {
    try {
      step();
      return 0;
    } catch (const ProgramExit& e) {
      return e.status;
    } catch (const MathFault& f) {
      try {
        io.reportMathFault(f);
      } catch (const ProgramExit& e) {
        return e.status;
      }
    } catch (const std::bad_alloc&) {
      return reportInternal(io.impl_->err, "not enough memory");
    } catch (const std::exception& e) {
      return reportInternal(io.impl_->err, std::string("internal error: ") + e.what());
    } catch (...) {
      return reportInternal(io.impl_->err, "internal error");
    }
    return 1;
  };
  int status = guarded(body);
  if (status == 0) {
    status = guarded([&io] {
      io.closeAll();
      io.flush();
    });
  }
  if (status != 0) {
    io.discardAll();
    guarded([&io] { io.flush(); });
  }
  return status;
}

}  // namespace textio
