// Building output records: the record under construction (RecordBuilder) and the interpreters that
// walk a parsed format or the free-form rules over the items and hand each finished record to a
// sink: sink(std::string_view record, bool noAdvance).
#pragma once

#include <cstring>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "textio/fields.h"
#include "textio/format_nodes.h"
#include "textio/items.h"

namespace textio::detail {

// One record being written. pos is where the next field goes; len is how far characters have been
// placed. nX only moves pos, so columns skipped at the end of a record produce no blanks.
class RecordBuilder {
 public:
  explicit RecordBuilder(std::vector<char>& storage) : storage_(storage) {
    if (storage_.size() < 256) storage_.resize(256);
  }

  // Room for n characters at pos; the gap left by nX is filled with blanks.
  char* put(std::size_t n) {
    const std::size_t end = pos_ + n;
    if (end > storage_.size()) storage_.resize(std::max(end, 2 * storage_.size()));
    char* buf = storage_.data();
    if (pos_ > len_) std::memset(buf + len_, ' ', pos_ - len_);
    char* p = buf + pos_;
    pos_ = end;
    len_ = end;
    return p;
  }
  void putText(std::string_view s) { std::memcpy(put(s.size()), s.data(), s.size()); }
  void skip(std::size_t n) { pos_ += n; }
  std::size_t length() const { return len_; }
  std::string_view view() const { return {storage_.data(), len_}; }
  void clear() { pos_ = len_ = 0; }

 private:
  std::vector<char>& storage_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

// Walks the elements of the items in order (an array item stands for all its elements).
template <class Item>
class ItemCursor {
 public:
  explicit ItemCursor(std::span<const Item> items) : items_(items) { settle(); }
  bool done() const { return item_ >= items_.size(); }
  const Item& item() const { return items_[item_]; }
  std::size_t element() const { return elem_; }
  void advance() {
    ++elem_;
    settle();
  }

 private:
  void settle() {
    while (item_ < items_.size() && elem_ >= items_[item_].count()) {
      ++item_;
      elem_ = 0;
    }
  }
  std::span<const Item> items_;
  std::size_t item_ = 0;
  std::size_t elem_ = 0;
};

[[noreturn]] void throwItemMismatch(const FormatData& f, char descriptor);

inline void putOutItem(RecordBuilder& rec, const FormatData& f, const Format::Node& n, const OutItem& item,
                       std::size_t e) {
  using Kind = Format::Node::Kind;
  switch (n.kind) {
    case Kind::A: {
      if (item.kind() != ItemKind::Text) throwItemMismatch(f, 'A');
      const std::string_view t = item.text();
      if (n.width == 0) {
        rec.putText(t);
      } else if (n.width <= t.size()) {
        rec.putText(t.substr(0, n.width));
      } else {  // Aw wider than the text: blanks first
        char* p = rec.put(n.width);
        std::memset(p, ' ', n.width - t.size());
        std::memcpy(p + (n.width - t.size()), t.data(), t.size());
      }
      return;
    }
    case Kind::I:
      if (item.kind() != ItemKind::Int32 && item.kind() != ItemKind::Int16) throwItemMismatch(f, 'I');
      putInteger(rec.put(n.width), n.width, item.int32At(e));
      return;
    case Kind::F:
      if (item.kind() == ItemKind::Real32) {
        putFixed(rec.put(n.width), n.width, n.decimals, item.real32At(e));
      } else if (item.kind() == ItemKind::Real64) {
        putFixed(rec.put(n.width), n.width, n.decimals, item.real64At(e));
      } else {
        throwItemMismatch(f, 'F');
      }
      return;
    default:
      return;
  }
}

[[noreturn]] void throwEndlessFormat(const FormatData& f);

struct Frame {
  std::uint32_t begin;
  std::uint32_t left;
};

// The closing parenthesis of an inner group at node i: repeat the group or leave it. Returns false
// at the closing parenthesis of the whole format (depth 0), which the caller handles.
inline bool closeGroup(Frame* stack, int& depth, std::uint32_t& i) {
  if (depth == 0) return false;
  Frame& fr = stack[depth - 1];
  if (--fr.left > 0) {
    i = fr.begin + 1;
  } else {
    --depth;
    ++i;
  }
  return true;
}

// A formatted write: one or more records, each handed to the sink.
template <class Sink>
void writeFormatted(const FormatData& f, std::span<const OutItem> items, RecordBuilder& rec, Sink&& sink) {
  using Kind = Format::Node::Kind;
  const Format::Node* nodes = f.nodes.data();
  ItemCursor<OutItem> cur(items);
  Frame stack[kMaxFormatDepth];
  int depth = 0;
  bool noAdvance = false;
  std::uint32_t i = 1;
  rec.clear();
  for (;;) {
    const Format::Node& n = nodes[i];
    if (n.isData()) {  // tested first: the common case, and a well-predicted branch
      for (unsigned r = 0; r < n.repeat; ++r) {
        if (cur.done()) goto finished;  // items exhausted at a data descriptor
        putOutItem(rec, f, n, cur.item(), cur.element());
        cur.advance();
      }
      ++i;
      continue;
    }
    switch (n.kind) {
      case Kind::Literal:
        rec.putText(f.literal(n));
        ++i;
        break;
      case Kind::Skip:
        rec.skip(n.width);
        ++i;
        break;
      case Kind::Slash:
        for (unsigned r = 0; r < n.repeat; ++r) {
          sink(rec.view(), noAdvance);
          noAdvance = false;
          rec.clear();
        }
        ++i;
        break;
      case Kind::Backslash:
        noAdvance = true;
        ++i;
        break;
      case Kind::A:
      case Kind::I:
      case Kind::F:
        break;
      case Kind::GroupBegin:
        stack[depth++] = {i, n.repeat};
        ++i;
        break;
      case Kind::GroupEnd:
        if (!closeGroup(stack, depth, i)) {  // closing parenthesis of the whole format
          if (cur.done()) goto finished;
          if (!f.reversionHasData) throwEndlessFormat(f);
          sink(rec.view(), noAdvance);
          noAdvance = false;
          rec.clear();
          i = f.reversion == 0 ? 1 : f.reversion;
        }
        break;
    }
  }
finished:
  sink(rec.view(), noAdvance);
  rec.clear();
}

// A free-form write: records of at most 80 characters, each beginning with a blank.
template <class Sink>
void writeFree(std::span<const OutItem> items, RecordBuilder& rec, Sink&& sink) {
  constexpr std::size_t kRecordLength = 80;
  rec.clear();
  rec.putText(" ");
  bool firstNumeric = true;
  char field[32];
  for (const OutItem& item : items) {
    for (std::size_t e = 0; e < item.count(); ++e) {
      if (item.kind() == ItemKind::Text) {
        std::string_view t = item.text();
        while (!t.empty()) {
          if (rec.length() == kRecordLength) {
            sink(rec.view(), false);
            rec.clear();
            rec.putText(" ");
          }
          const std::size_t take = std::min(t.size(), kRecordLength - rec.length());
          rec.putText(t.substr(0, take));
          t.remove_prefix(take);
        }
        continue;
      }
      std::size_t n = 0;
      if (!firstNumeric) field[n++] = ' ';
      firstNumeric = false;
      switch (item.kind()) {
        case ItemKind::Int32:
        case ItemKind::Int16:
          putInteger(field + n, kFreeIntegerWidth, item.int32At(e));
          n += kFreeIntegerWidth;
          break;
        case ItemKind::Real32:
          putFreeReal(field + n, item.real32At(e));
          n += kFreeFloatWidth;
          break;
        case ItemKind::Real64:
          putFreeReal(field + n, item.real64At(e));
          n += kFreeDoubleWidth;
          break;
        case ItemKind::Text:
          break;
      }
      if (rec.length() + n > kRecordLength) {
        sink(rec.view(), false);
        rec.clear();
        rec.putText(" ");
      }
      rec.putText({field, n});
    }
  }
  sink(rec.view(), false);
  rec.clear();
}

}  // namespace textio::detail
