// Output files that replace the old file only when complete. The new content goes to a file of
// its own in the target's directory: on Linux an unnamed one (O_TMPFILE) that gets its name with
// linkat when complete, so that a killed run leaves nothing behind; where the file system refuses
// O_TMPFILE, a hidden named temporary beside the name. At commit it is renamed over the final name.
// Until then the previous file stays whole, and a symlink at the name is replaced, never followed.
// A character device or FIFO at the name (/dev/null, /dev/full, a pipe) is written through
// directly and never replaced; a directory or any other kind of file at the name is refused when
// the file is opened. Named temporaries not committed are removed when their owner goes away, and
// by removeTemporaryFiles() from the fault handlers that end the process at once.
#pragma once

#include <fcntl.h>

#include <cstddef>
#include <span>
#include <string>

namespace textio {

class ReplacementFile {
 public:
  // Creates the new file for name (relative to dirfd, or AT_FDCWD). Throws
  // detail::TransferError{CannotOpen, errno} when the directory does not take a new file or the
  // name is taken by something that is neither a file, a symlink, a character device nor a FIFO.
  ReplacementFile(int dirfd, std::string name);
  // Removes the temporary unless it was committed.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  int fd() const { return fd_; }
  // The hidden temporary's name; empty for an unnamed temporary and for a device or FIFO.
  const std::string& temporaryName() const { return temp_; }
  // Whether the name is a character device or FIFO that is written through, not replaced.
  bool writesThrough() const { return through_; }

  // Writes all bytes at the current end; throws TransferError{CannotWrite, errno}.
  void write(const char* data, std::size_t n);
  // Closes the temporary and gives it the final name; on failure removes it and throws
  // TransferError{CannotWrite, errno}.
  void commit();
  // Closes and removes the temporary; the previous file stays as it was.
  void abandon() noexcept;

 private:
  void linkUnnamed();
  void renameOver();

  int dirfd_;
  std::string name_;
  std::string temp_;
  int fd_ = -1;
  int slot_ = -1;         // entry in the list of temporaries the fault handlers remove
  bool unnamed_ = false;  // an O_TMPFILE without a name yet
  bool through_ = false;  // a device or FIFO, written directly
};

// Writes all n bytes to fd, again after interrupted or partial writes; throws
// detail::TransferError{CannotWrite, errno}.
void writeFully(int fd, const char* data, std::size_t n);

// Writes a whole file through a ReplacementFile (the file appears complete or not at all).
// Throws detail::TransferError on failure.
void replaceFileContent(int dirfd, const std::string& name, std::span<const unsigned char> bytes);

// Removes every named temporary not yet committed or abandoned. Async-signal-safe: for handlers
// that end the process with _exit.
void removeTemporaryFiles() noexcept;

// For tests: whether new files in the directory of name are made unnamed (O_TMPFILE); set to false
// to exercise the named temporaries that other file systems get.
void useUnnamedTemporaries(bool on);

}  // namespace textio
