// The record-oriented text layer shared by both programs: numbered file units, the console, formatted
// and free-form transfers, internal records, stop and run-time error reports.
// Chief header: include this one.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "textio/faults.h"
#include "textio/format.h"
#include "textio/items.h"
#include "textio/text.h"

namespace textio {

// The console unit number for read and write (the "*" unit).
inline constexpr int kConsole = -1;
// The name the console unit has in error reports.
inline constexpr std::string_view kConsoleName = "CON";

// Existing: the file must exist. OpenOrCreate: opened if it exists, created otherwise; writing from
// its start discards the old content. Replace: for outputs: the records go to a temporary file in
// the same directory, renamed over the file when the unit is closed; until then (and after a run
// that fails) the previous file stays as it was. A symlink at the name is replaced, not followed;
// a character device or FIFO (/dev/null, a pipe) is written through; a directory or any other kind
// of file at the name is refused with an OPEN report. Nothing can be read from a Replace unit.
enum class OpenMode { Existing, OpenOrCreate, Replace };

// The longest record a read takes (without its line end). A longer line, or input without line
// ends, is refused with a read error report instead of being read on without bound.
inline constexpr std::size_t kMaxRecordLength = 4 * 1024 * 1024;

// Hooks through which the graphics layer mirrors the console on the screen while graphics mode is
// active. Standard output and input stay the console either way.
struct ConsoleHooks {
  // Every byte sent to the console, control characters (CR, LF, FF, BS, BEL) included.
  std::function<void(std::string_view bytes)> output;
  // Called just before the console waits for a line of input.
  std::function<void()> beforeRead;
  // When set, supplies the next input line instead of the input stream (nullopt = end of file).
  std::function<std::optional<std::string>()> readLine;
  // Called with each line read from the console (without its line end), for the echo.
  std::function<void(std::string_view line)> lineRead;
  // Asked when a console read meets the end of input: a non-zero answer is the exit status of a
  // program whose wait was ended by a stop signal (ProgramExit, no report).
  std::function<int()> interrupted;
};

class TextIO {
 public:
  // in/out/err are the console's input, output and the error output.
  TextIO(std::istream& in, std::ostream& out, std::ostream& err);
  ~TextIO();
  TextIO(const TextIO&) = delete;
  TextIO& operator=(const TextIO&) = delete;

  // Files are opened relative to the directory dirfd (an fd opened with O_DIRECTORY; the caller
  // keeps it open). AT_FDCWD, the default, is the current directory.
  void setDirectory(int dirfd);

  void open(int unit, const std::string& file, OpenMode mode);
  void close(int unit);
  // Closes every open unit (writes out buffered records). Done by runProgram at the end.
  void closeAll();
  // Ends every open unit after a failed run: Replace units are dropped with their temporaries (the
  // previous files stay), the others are closed as by closeAll. Reports nothing. Done by
  // runProgram when the run ends with a non-zero status.
  void discardAll();

  // Writes a whole file at once (a snapshot): the file appears complete or not at all, as for a
  // Replace unit written and closed. A failure is a WRITE report (exit status 1).
  void writeFile(const std::string& file, std::span<const unsigned char> bytes);
  // Creates the new file of a whole-file output now, so that a name that cannot be written is
  // found before the work that produces its bytes (an OPEN report, exit status 1); writeFile(file)
  // later fills and commits it. Until then, and when the run fails, the previous file stays.
  void reserveFile(const std::string& file);
  bool isOpen(int unit) const;
  // Number of records read so far from the unit (the line number of the last record consumed).
  std::int64_t recordsRead(int unit) const;

  // Formatted write of the items; produces one or more records.
  void write(int unit, const Format& format, std::initializer_list<OutItem> items = {});
  void write(int unit, const Format& format, std::span<const OutItem> items);
  // Free-form (list-directed) write: one record (or more when 79 columns are exceeded).
  void writeFree(int unit, std::initializer_list<OutItem> items);
  // Writes one record as it stands: what write(unit, Format("(A)"), {record}) writes, without
  // walking a format. For records built field by field in hot loops (putFixedField).
  void writeRecord(int unit, std::string_view record);

  // Formatted read (A, nX, / only). field: what the read takes, in plain words, for the line of
  // detail after an error report ("iceray.par line 20 (number of rays): ...").
  void read(int unit, const Format& format, std::initializer_list<InItem> items = {}, std::string_view field = {});
  // Free-form read; with no items it consumes one record (the pause until Enter on the console).
  void readFree(int unit, std::initializer_list<InItem> items = {}, std::string_view field = {});

  // Stop without a message writes "Stop - Program terminated."; both end with status 0.
  [[noreturn]] void stop();
  [[noreturn]] void stop(std::string_view message);

  // Writes the report for a math fault to the error output and throws ProgramExit{1}.
  [[noreturn]] void reportMathFault(const MathFault& fault);

  ConsoleHooks& consoleHooks();
  // Writes out buffered console output.
  void flush();
  // Writes one line of text (a diagnostic, not a record) to the error output, after the console
  // (whose open line is ended first, unless endConsoleLine is false).
  void note(std::string_view line, bool endConsoleLine = true);
  // Ends the program with status 0 without the stop message (ending an open console line).
  [[noreturn]] void stopQuietly();

 private:
  friend int runProgram(TextIO& io, const std::function<void()>& body);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Writes exactly one record into the text variable: the characters from its first position, the
// rest filled with blanks.
void writeInternal(std::span<char> record, const Format& format, std::initializer_list<OutItem> items);
template <std::size_t N>
void writeInternal(Text<N>& record, const Format& format, std::initializer_list<OutItem> items) {
  writeInternal(record.span(), format, items);
}

// The Fw.d edit descriptor on its own: v in the w = dest.size() characters of dest, exactly as a
// formatted write puts it into its record.
void putFixedField(std::span<char> dest, int d, float v);

// Runs a program body: catches ProgramExit and MathFault (and reports any other exception, an
// exhausted memory among them, with exit status 1), writes what remains to be written, closes all
// units and returns the exit status (0 after a normal end of the body). After a non-zero status the
// Replace units are discarded, not closed: a failed run leaves the previous outputs in place.
// Standard output that cannot be written is a WRITE report on CON and exit status 1.
int runProgram(TextIO& io, const std::function<void()>& body);

}  // namespace textio
