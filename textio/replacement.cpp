// ReplacementFile: the new file (unnamed, or a temporary beside the final name), what may stand at
// the name, the link or rename at commit, and the list of named temporaries in flight that the
// fault handlers remove.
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

std::atomic<bool> gUnnamed{true};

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

// The directory part of name ("" when it has none) and the rest.
std::string directoryOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// ".name.XXXXXX" in the directory part of name.
std::string temporaryFor(const std::string& name, unsigned attempt) {
  const std::string dir = directoryOf(name);
  const std::string base = name.substr(dir.size());
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  const unsigned long mix = static_cast<unsigned long>(ts.tv_nsec) ^ (static_cast<unsigned long>(::getpid()) << 16) ^
                            (attempt * 2654435761ul);
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%06lx", mix & 0xfffffful);
  return dir + "." + base + suffix;
}

// What stands at the name: nothing or a file or symlink (replaced), a character device or FIFO
// (written through), or something refused (a directory: EISDIR; a socket, a block device: ENOTSUP).
enum class AtName { Replaced, Through };
AtName atName(int dirfd, const std::string& name, ErrorKind kind) {
  struct stat st;
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return AtName::Replaced;  // a missing directory is found when creating
    throw TransferError(kind, errno);
  }
  if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return AtName::Replaced;
  if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return AtName::Through;
  throw TransferError(kind, S_ISDIR(st.st_mode) ? EISDIR : ENOTSUP);
}

// "/proc/self/fd/N": the name through which linkat gives an unnamed file a name.
void procPath(int fd, char (&path)[48]) { std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd); }

}  // namespace

void useUnnamedTemporaries(bool on) { gUnnamed.store(on); }

ReplacementFile::ReplacementFile(int dirfd, std::string name) : dirfd_(dirfd), name_(std::move(name)) {
  if (name_.empty()) throw TransferError(ErrorKind::CannotOpen, ENOENT);
  if (name_.back() == '/') throw TransferError(ErrorKind::CannotOpen, EISDIR);
  if (atName(dirfd_, name_, ErrorKind::CannotOpen) == AtName::Through) {
    // A device or FIFO takes the bytes as they come (a FIFO waits here for its reader).
    do {
      fd_ = ::openat(dirfd_, name_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) throw TransferError(ErrorKind::CannotOpen, errno);
    through_ = true;
    return;
  }
  if (gUnnamed.load()) {
    const std::string dir = directoryOf(name_);
    // Mode 0666 less the umask, as for a file the program creates by name.
    fd_ = ::openat(dirfd_, dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      char proc[48];
      procPath(fd_, proc);
      char target[8];
      if (::readlink(proc, target, sizeof target) >= 0) {
        unnamed_ = true;
        return;
      }
      ::close(fd_);  // no /proc to link it through: a named temporary instead
      fd_ = -1;
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      // EOPNOTSUPP, EISDIR, EINVAL: the file system or kernel has no O_TMPFILE.
      throw TransferError(ErrorKind::CannotOpen, errno);
    }
  }
  for (unsigned attempt = 0;; ++attempt) {
    temp_ = temporaryFor(name_, attempt);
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

// The unnamed file gets a name: the final one when nothing stands there, else a temporary that is
// then renamed over it. Closes fd_.
void ReplacementFile::linkUnnamed() {
  char proc[48];
  procPath(fd_, proc);
  int error = 0;
  bool named = false;
  if (atName(dirfd_, name_, ErrorKind::CannotWrite) == AtName::Through) {
    error = EEXIST;  // a device or FIFO came to stand at the name meanwhile: it is not replaced
  } else if (::linkat(AT_FDCWD, proc, dirfd_, name_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    named = true;
  } else if (errno != EEXIST) {
    error = errno;
  }
  if (!named && error == 0) {
    for (unsigned attempt = 0;; ++attempt) {
      temp_ = temporaryFor(name_, attempt);
      if (::linkat(AT_FDCWD, proc, dirfd_, temp_.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
      if (errno == EINTR || (errno == EEXIST && attempt < 100)) continue;
      error = errno;
      temp_.clear();
      break;
    }
    if (!temp_.empty()) slot_ = listTemporary(dirfd_, temp_);
  }
  unnamed_ = false;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR && error == 0) error = errno;
  if (error != 0) {
    if (named) ::unlinkat(dirfd_, name_.c_str(), 0);
    if (!temp_.empty()) ::unlinkat(dirfd_, temp_.c_str(), 0);
    unlistTemporary(slot_);
    slot_ = -1;
    throw TransferError(ErrorKind::CannotWrite, error);
  }
  if (!named) renameOver();
}

// Renames the named temporary over the final name, unless a device, FIFO or directory has come to
// stand there meanwhile.
void ReplacementFile::renameOver() {
  int error = 0;
  try {
    if (atName(dirfd_, name_, ErrorKind::CannotWrite) == AtName::Through) error = EEXIST;
  } catch (const TransferError& e) {
    error = e.osError;
  }
  if (error == 0 && ::renameat(dirfd_, temp_.c_str(), dirfd_, name_.c_str()) != 0) error = errno;
  if (error != 0) ::unlinkat(dirfd_, temp_.c_str(), 0);
  unlistTemporary(slot_);
  slot_ = -1;
  if (error != 0) throw TransferError(ErrorKind::CannotWrite, error);
}

void ReplacementFile::commit() {
  if (fd_ < 0) return;
  if (unnamed_) {
    linkUnnamed();
    return;
  }
  const int fd = fd_;
  fd_ = -1;
  int error = 0;
  if (::close(fd) != 0 && errno != EINTR) error = errno;
  if (through_) {
    if (error != 0) throw TransferError(ErrorKind::CannotWrite, error);
    return;
  }
  if (error != 0) {
    ::unlinkat(dirfd_, temp_.c_str(), 0);
    unlistTemporary(slot_);
    slot_ = -1;
    throw TransferError(ErrorKind::CannotWrite, error);
  }
  renameOver();
}

void ReplacementFile::abandon() noexcept {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  if (!unnamed_ && !through_) ::unlinkat(dirfd_, temp_.c_str(), 0);
  unnamed_ = false;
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
