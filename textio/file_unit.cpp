#include "textio/file_unit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "textio/errors.h"

namespace textio::detail {

FileUnit::FileUnit(int dirfd, std::string name, OpenMode mode) : name_(std::move(name)) {
  if (mode == OpenMode::Replace) {
    replacement_ = std::make_unique<ReplacementFile>(dirfd, name_);
    fd_ = replacement_->fd();
    eof_ = true;
    out_.resize(kBufferSize);
    writing_ = true;
    return;
  }
  const int create = mode == OpenMode::OpenOrCreate ? O_CREAT : 0;
  do {
    fd_ = ::openat(dirfd, name_.c_str(), O_RDWR | O_CLOEXEC | create, 0666);
  } while (fd_ < 0 && errno == EINTR);
  int error = fd_ < 0 ? errno : 0;
  if (fd_ < 0 && (error == EACCES || error == EROFS || error == ETXTBSY)) {
    // A read-only file can still be read; writing it then fails with its own report. When there
    // is nothing to read either, the first failure is the one to report (a write-protected
    // directory, not a missing file).
    fd_ = ::openat(dirfd, name_.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd_ < 0) throw TransferError(error == ENOENT ? ErrorKind::FileNotFound : ErrorKind::CannotOpen, error);
  struct stat st;
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw TransferError(ErrorKind::CannotOpen, EISDIR);
  }
}

FileUnit::~FileUnit() {
  if (replacement_) {
    replacement_->abandon();
  } else if (fd_ >= 0) {
    ::close(fd_);
  }
}

void FileUnit::startWriting() {
  struct stat st;
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
    // Everything after the records read so far is discarded.
    if (::ftruncate(fd_, consumed_) != 0 && errno != EINVAL) throw TransferError(ErrorKind::CannotWrite, errno);
    if (::lseek(fd_, consumed_, SEEK_SET) < 0) throw TransferError(ErrorKind::CannotWrite, errno);
  }
  in_.clear();
  in_.shrink_to_fit();
  inPos_ = inEnd_ = 0;
  eof_ = true;
  out_.resize(kBufferSize);
  writing_ = true;
}

void FileUnit::writeAll(const char* data, std::size_t n) { writeFully(fd_, data, n); }

void FileUnit::flushOut() {
  const std::size_t n = outLen_;
  outLen_ = 0;
  writeAll(out_.data(), n);
}

void FileUnit::writeLong(std::string_view rec) {
  flushOut();
  if (rec.size() + 2 <= out_.size()) {
    writeRecord(rec);
    return;
  }
  writeAll(rec.data(), rec.size());
  writeAll("\r\n", 2);
}

std::string_view FileUnit::next() {
  if (writing_) {
    flushOut();
    throw TransferError{ErrorKind::EndOfFile};
  }
  if (in_.empty()) in_.resize(kBufferSize);
  for (;;) {
    char* b = in_.data();
    const void* nl = std::memchr(b + inPos_, '\n', inEnd_ - inPos_);
    std::size_t lineEnd;
    std::size_t after;
    if (nl != nullptr) {
      lineEnd = static_cast<std::size_t>(static_cast<const char*>(nl) - b);
      after = lineEnd + 1;
    } else if (eof_) {
      if (inPos_ == inEnd_) throw TransferError{ErrorKind::EndOfFile};
      lineEnd = after = inEnd_;  // a last line without line end is a record too
    } else {
      if (inPos_ > 0) {
        std::memmove(b, b + inPos_, inEnd_ - inPos_);
        inEnd_ -= inPos_;
        inPos_ = 0;
      }
      if (inEnd_ == in_.size()) {
        // No line end within the longest record (+ CR LF) a unit takes: refused, not read on.
        if (in_.size() >= kMaxRecordLength + 2) throw TransferError::recordTooLong();
        in_.resize(std::min(2 * in_.size(), kMaxRecordLength + 2));
      }
      const ssize_t n = ::read(fd_, in_.data() + inEnd_, in_.size() - inEnd_);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw TransferError(ErrorKind::CannotRead, errno);
      }
      if (n == 0) eof_ = true;
      inEnd_ += static_cast<std::size_t>(n);
      continue;
    }
    std::string_view line(b + inPos_, lineEnd - inPos_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxRecordLength) throw TransferError::recordTooLong();
    consumed_ += static_cast<off_t>(after - inPos_);
    inPos_ = after;
    ++recordsRead_;
    return line;
  }
}

void FileUnit::close() {
  int error = 0;
  if (writing_) {
    try {
      flushOut();
    } catch (const TransferError& e) {
      error = e.osError != 0 ? e.osError : EIO;
    }
  }
  const int fd = fd_;
  fd_ = -1;
  if (replacement_) {
    if (error != 0) {
      replacement_->abandon();
      throw TransferError(ErrorKind::CannotWrite, error);
    }
    replacement_->commit();  // closes fd and renames; throws CannotWrite when it cannot
    return;
  }
  if (::close(fd) != 0 && errno != EINTR && error == 0) error = errno;
  if (error != 0) throw TransferError(ErrorKind::CannotWrite, error);
}

void FileUnit::abandon() noexcept {
  if (replacement_) {
    replacement_->abandon();
    fd_ = -1;
    return;
  }
  try {
    close();
  } catch (const TransferError&) {
  }
}

}  // namespace textio::detail
