// Input transfers over a source of records: the formatted read (A, nX, /) and the free-form read.
// A source can be a file, the console or a list of strings, so the readers are tested without disk.
// Failures throw TransferError (end of file, invalid values).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "textio/format_nodes.h"
#include "textio/items.h"

namespace textio::detail {

class RecordSource {
 public:
  virtual ~RecordSource() = default;
  // The next record without its line end; throws TransferError{EndOfFile} when there is none.
  // The view stays valid until the next call.
  virtual std::string_view next() = 0;
};

// Reads whole records from a block of text (LF or CR LF line ends, last line end optional).
class StringSource : public RecordSource {
 public:
  explicit StringSource(std::string_view text) : text_(text) {}
  std::string_view next() override;
  // Characters not yet consumed.
  std::string_view rest() const { return text_.substr(pos_); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// A formatted read begins with a fresh record and leaves the rest of its last record unread.
void readFormatted(const FormatData& f, std::span<const InItem> items, RecordSource& src);

// A free-form read: values from as many records as needed, the rest of the last one skipped.
// With no items it consumes exactly one record.
void readFree(std::span<const InItem> items, RecordSource& src);

}  // namespace textio::detail
