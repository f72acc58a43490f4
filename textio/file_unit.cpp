#include "textio/file_unit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "textio/errors.h"

namespace textio::detail {

FileUnit::FileUnit(std::string name, OpenMode mode) : name_(std::move(name)) {
  const int create = mode == OpenMode::OpenOrCreate ? O_CREAT : 0;
  do {
    fd_ = ::open(name_.c_str(), O_RDWR | O_CLOEXEC | create, 0666);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0 && (errno == EACCES || errno == EROFS || errno == ETXTBSY)) {
    // A read-only file can still be read; writing it then fails with its own report.
    fd_ = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd_ < 0) throw TransferError{errno == ENOENT ? ErrorKind::FileNotFound : ErrorKind::CannotOpen};
  struct stat st;
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw TransferError{ErrorKind::CannotOpen};
  }
}

FileUnit::~FileUnit() {
  if (fd_ >= 0) ::close(fd_);
}

void FileUnit::startWriting() {
  struct stat st;
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
    // Everything after the records read so far is discarded.
    if (::ftruncate(fd_, consumed_) != 0 && errno != EINVAL) throw TransferError{ErrorKind::CannotWrite};
    if (::lseek(fd_, consumed_, SEEK_SET) < 0) throw TransferError{ErrorKind::CannotWrite};
  }
  in_.clear();
  in_.shrink_to_fit();
  inPos_ = inEnd_ = 0;
  eof_ = true;
  out_.resize(kBufferSize);
  writing_ = true;
}

void FileUnit::writeAll(const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd_, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      throw TransferError{ErrorKind::CannotWrite};
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}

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
      if (inEnd_ == in_.size()) in_.resize(2 * in_.size());
      const ssize_t n = ::read(fd_, in_.data() + inEnd_, in_.size() - inEnd_);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw TransferError{ErrorKind::CannotRead};
      }
      if (n == 0) eof_ = true;
      inEnd_ += static_cast<std::size_t>(n);
      continue;
    }
    std::string_view line(b + inPos_, lineEnd - inPos_);
    consumed_ += static_cast<off_t>(after - inPos_);
    inPos_ = after;
    ++recordsRead_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }
}

void FileUnit::close() {
  bool ok = true;
  if (writing_) {
    try {
      flushOut();
    } catch (const TransferError&) {
      ok = false;
    }
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) ok = false;
  if (!ok) throw TransferError{ErrorKind::CannotWrite};
}

}  // namespace textio::detail
