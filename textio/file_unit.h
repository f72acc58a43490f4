// A numbered file unit: a file opened by name, read a record at a time (LF or CR LF, the last line
// end optional, at most kMaxRecordLength characters) and written a record at a time with CR LF
// through a large buffer. Writing starts where reading stopped (the start, for a fresh unit) and
// cuts the file there, so a rewritten file ends after its last record. A unit opened with Replace
// writes a temporary that close() renames over the file and abandon() removes. Failures throw
// TransferError.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "textio/reader.h"
#include "textio/replacement.h"
#include "textio/textio.h"

namespace textio::detail {

class FileUnit : public RecordSource {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  // name is relative to the directory dirfd (AT_FDCWD: the current directory).
  FileUnit(int dirfd, std::string name, OpenMode mode);
  ~FileUnit() override;
  FileUnit(const FileUnit&) = delete;
  FileUnit& operator=(const FileUnit&) = delete;

  const std::string& name() const { return name_; }

  void writeRecord(std::string_view rec) {
    if (!writing_) startWriting();
    const std::size_t need = rec.size() + 2;
    if (outLen_ + need > out_.size()) {
      writeLong(rec);
      return;
    }
    char* p = out_.data() + outLen_;
    std::memcpy(p, rec.data(), rec.size());
    p[rec.size()] = '\r';
    p[rec.size() + 1] = '\n';
    outLen_ += need;
  }

  std::string_view next() override;
  // Records read so far: the line number of the last one.
  std::int64_t recordsRead() const { return recordsRead_; }

  // Writes out the buffer and closes the file (a Replace unit: renames it over the old file).
  void close();
  // Ends a unit of a failed run: a Replace unit's temporary is removed (the old file stays); any
  // other unit is closed as by close(). Never throws.
  void abandon() noexcept;

 private:
  void startWriting();
  void writeLong(std::string_view rec);
  void flushOut();
  void writeAll(const char* data, std::size_t n);

  std::string name_;
  std::unique_ptr<ReplacementFile> replacement_;
  int fd_ = -1;
  bool writing_ = false;
  std::vector<char> out_;
  std::size_t outLen_ = 0;
  std::vector<char> in_;
  std::size_t inPos_ = 0;
  std::size_t inEnd_ = 0;
  bool eof_ = false;
  off_t consumed_ = 0;  // bytes of the records read so far
  std::int64_t recordsRead_ = 0;
};

}  // namespace textio::detail
