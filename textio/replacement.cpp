// ReplacementFile: the temporary beside the final name, the rename at commit, and the list of
// temporaries in flight that the fault handlers remove.
#include "textio/replacement.h"

#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "textio/errors.h"

namespace textio {

using detail::ErrorKind;
using detail::TransferError;

namespace {

// The temporaries in flight, in fixed storage so that a signal handler can walk them. A program
// has a few outputs open at a time; past the last slot a temporary is simply not listed.
struct Slot {
  std::atomic<bool> used{false};
  std::atomic<bool> live{false};
  int dirfd = AT_FDCWD;
  char path[PATH_MAX] = {};
};
Slot gSlots[16];

int listTemporary(int dirfd, const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < 16; ++i) {
    bool expected = false;
    if (gSlots[i].used.compare_exchange_strong(expected, true)) {
      gSlots[i].dirfd = dirfd;
      std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
      gSlots[i].live.store(true);
      return i;
    }
  }
  return -1;
}

void unlistTemporary(int slot) {
  if (slot < 0) return;
  gSlots[slot].live.store(false);
  gSlots[slot].used.store(false);
}

// ".name.XXXXXX" in the directory part of name.
std::string temporaryFor(const std::string& name, unsigned attempt) {
  const std::size_t slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  const unsigned long mix = static_cast<unsigned long>(ts.tv_nsec) ^ (static_cast<unsigned long>(::getpid()) << 16) ^
                            (attempt * 2654435761ul);
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%06lx", mix & 0xfffffful);
  return dir + "." + base + suffix;
}

}  // namespace

ReplacementFile::ReplacementFile(int dirfd, std::string name) : dirfd_(dirfd), name_(std::move(name)) {
  if (name_.empty() || name_.back() == '/') throw TransferError(ErrorKind::CannotOpen, EISDIR);
  for (unsigned attempt = 0;; ++attempt) {
    temp_ = temporaryFor(name_, attempt);
    // Mode 0666 less the umask, as for a file the program creates by name.
    fd_ = ::openat(dirfd_, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) break;
    if (errno == EINTR || (errno == EEXIST && attempt < 100)) continue;
    throw TransferError(ErrorKind::CannotOpen, errno);
  }
  slot_ = listTemporary(dirfd_, temp_);
}

ReplacementFile::~ReplacementFile() { abandon(); }

void writeFully(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      throw TransferError(ErrorKind::CannotWrite, errno);
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}

void ReplacementFile::write(const char* data, std::size_t n) { writeFully(fd_, data, n); }

void ReplacementFile::commit() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  int error = 0;
  if (::close(fd) != 0 && errno != EINTR) error = errno;
  if (error == 0 && ::renameat(dirfd_, temp_.c_str(), dirfd_, name_.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlinkat(dirfd_, temp_.c_str(), 0);
    unlistTemporary(slot_);
    slot_ = -1;
    throw TransferError(ErrorKind::CannotWrite, error);
  }
  unlistTemporary(slot_);
  slot_ = -1;
}

void ReplacementFile::abandon() noexcept {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  ::unlinkat(dirfd_, temp_.c_str(), 0);
  unlistTemporary(slot_);
  slot_ = -1;
}

void replaceFileContent(int dirfd, const std::string& name, std::span<const unsigned char> bytes) {
  ReplacementFile f(dirfd, name);
  f.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  f.commit();
}

void removeTemporaryFiles() noexcept {
  for (Slot& s : gSlots)
    if (s.live.load()) ::unlinkat(s.dirfd, s.path, 0);
}

}  // namespace textio
