// Output files that replace the old file only when complete: the new content goes to a temporary
// file in the same directory, renamed over the final name at commit. Until then the previous file
// stays whole, and a symlink or FIFO at the name is replaced, never followed. Temporaries not
// committed are removed when their owner goes away, and by removeTemporaryFiles() from the fault
// handlers that end the process at once.
#pragma once

#include <fcntl.h>

#include <cstddef>
#include <span>
#include <string>

namespace textio {

class ReplacementFile {
 public:
  // Creates the temporary beside name (name relative to dirfd, or AT_FDCWD). Throws
  // detail::TransferError{CannotOpen, errno} when the directory does not take a new file.
  ReplacementFile(int dirfd, std::string name);
  // Removes the temporary unless it was committed.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  int fd() const { return fd_; }
  const std::string& temporaryName() const { return temp_; }

  // Writes all bytes at the current end; throws TransferError{CannotWrite, errno}.
  void write(const char* data, std::size_t n);
  // Closes the temporary and renames it over the final name; on failure removes it and throws
  // TransferError{CannotWrite, errno}.
  void commit();
  // Closes and removes the temporary; the previous file stays as it was.
  void abandon() noexcept;

 private:
  int dirfd_;
  std::string name_;
  std::string temp_;
  int fd_ = -1;
  int slot_ = -1;  // entry in the list of temporaries the fault handlers remove
};

// Writes all n bytes to fd, again after interrupted or partial writes; throws
// detail::TransferError{CannotWrite, errno}.
void writeFully(int fd, const char* data, std::size_t n);

// Writes a whole file through a ReplacementFile (the file appears complete or not at all).
// Throws detail::TransferError on failure.
void replaceFileContent(int dirfd, const std::string& name, std::span<const unsigned char> bytes);

// Removes every temporary not yet committed or abandoned. Async-signal-safe: for handlers that end
// the process with _exit.
void removeTemporaryFiles() noexcept;

}  // namespace textio
