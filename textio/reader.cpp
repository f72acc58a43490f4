#include "textio/reader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "textio/errors.h"
#include "textio/fields.h"
#include "textio/writer.h"

namespace textio::detail {

std::string_view StringSource::next() {
  if (pos_ >= text_.size()) throw TransferError{ErrorKind::EndOfFile};
  const std::size_t nl = text_.find('\n', pos_);
  std::string_view line;
  if (nl == std::string_view::npos) {
    line = text_.substr(pos_);
    pos_ = text_.size();
  } else {
    line = text_.substr(pos_, nl - pos_);
    pos_ = nl + 1;
  }
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

namespace {

void assignText(std::span<char> dest, std::string_view value) {
  const std::size_t n = std::min(dest.size(), value.size());
  std::memcpy(dest.data(), value.data(), n);
  std::memset(dest.data() + n, ' ', dest.size() - n);
}

// Aw input: w characters of the record (blanks past its end); an item shorter than w takes the
// rightmost characters, a longer one is padded with blanks.
void readA(const Format::Node& n, std::string_view rec, std::size_t& pos, std::span<char> dest) {
  const std::size_t w = n.width == 0 ? dest.size() : n.width;
  const std::size_t from = std::min(pos, rec.size());
  const std::size_t avail = std::min(w, rec.size() - from);
  std::string_view field = rec.substr(from, avail);  // the missing w - avail characters are blanks
  pos += w;
  if (w > dest.size()) {
    // rightmost dest.size() characters of the w-wide field
    const std::size_t skip = w - dest.size();
    if (skip >= field.size()) {
      assignText(dest, {});
    } else {
      assignText(dest, field.substr(skip));
    }
  } else {
    assignText(dest, field);
  }
}

}  // namespace

void readFormatted(const FormatData& f, std::span<const InItem> items, RecordSource& src) {
  using Kind = Format::Node::Kind;
  const Format::Node* nodes = f.nodes.data();
  ItemCursor<InItem> cur(items);
  Frame stack[kMaxFormatDepth];
  int depth = 0;
  std::string_view rec = src.next();
  std::size_t pos = 0;
  std::uint32_t i = 1;
  for (;;) {
    const Format::Node& n = nodes[i];
    switch (n.kind) {
      case Kind::Literal:
      case Kind::I:
      case Kind::F:
        throw std::logic_error("format " + f.source + ": only A, nX and / can be read");
      case Kind::Backslash:
        ++i;
        break;
      case Kind::Skip:
        pos += n.width;
        ++i;
        break;
      case Kind::Slash:
        for (unsigned r = 0; r < n.repeat; ++r) {
          rec = src.next();
          pos = 0;
        }
        ++i;
        break;
      case Kind::A:
        for (unsigned r = 0; r < n.repeat; ++r) {
          if (cur.done()) return;
          if (cur.item().kind() != ItemKind::Text) throwItemMismatch(f, 'A');
          readA(n, rec, pos, cur.item().text());
          cur.advance();
        }
        ++i;
        break;
      case Kind::GroupBegin:
        stack[depth++] = {i, n.repeat};
        ++i;
        break;
      case Kind::GroupEnd:
        if (!closeGroup(stack, depth, i)) {
          if (cur.done()) return;
          if (!f.reversionHasData) throwEndlessFormat(f);
          rec = src.next();
          pos = 0;
          i = f.reversion == 0 ? 1 : f.reversion;
        }
        break;
    }
  }
}

namespace {

// The value stream of a free-form read.
class FreeScanner {
 public:
  explicit FreeScanner(RecordSource& src) : src_(src) { rec_ = src_.next(); }

  enum class Token { Value, Null, Slash };

  // The next token; for a value, text() holds it (quoted() says whether it was in apostrophes) and
  // repeat() how many items it stands for. Nulls also carry a repeat count.
  Token next() {
    for (;;) {
      while (pos_ < rec_.size() && (rec_[pos_] == ' ' || rec_[pos_] == '\t')) ++pos_;
      if (pos_ >= rec_.size()) {  // a record end separates like a blank
        rec_ = src_.next();
        pos_ = 0;
        continue;
      }
      const char c = rec_[pos_];
      if (c == ',') {
        ++pos_;
        if (state_ == State::AfterValue) {
          state_ = State::AfterComma;
          continue;
        }
        state_ = State::AfterComma;
        repeat_ = 1;
        return Token::Null;
      }
      if (c == '/') {
        ++pos_;
        return Token::Slash;
      }
      state_ = State::AfterValue;
      return value();
    }
  }

  std::string_view text() const { return text_; }
  bool quoted() const { return quoted_; }
  long repeat() const { return repeat_; }

 private:
  enum class State { Start, AfterValue, AfterComma };

  static bool ends(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/'; }

  Token value() {
    repeat_ = 1;
    // r*v or r*: an optionally signed integer directly followed by '*'.
    std::size_t p = pos_;
    if (p < rec_.size() && (rec_[p] == '+' || rec_[p] == '-')) ++p;
    const std::size_t digitsFrom = p;
    while (p < rec_.size() && rec_[p] >= '0' && rec_[p] <= '9') ++p;
    if (p > digitsFrom && p < rec_.size() && rec_[p] == '*') {
      long r = 0;
      for (std::size_t j = digitsFrom; j < p; ++j) r = std::min(r * 10 + (rec_[j] - '0'), 1L << 40);
      if (rec_[pos_] == '-') r = -r;
      if (r < 1) throw TransferError(ErrorKind::RepeatCount, rec_.substr(pos_, p + 1 - pos_));
      repeat_ = r;
      pos_ = p + 1;
      if (pos_ >= rec_.size() || ends(rec_[pos_])) return Token::Null;  // r* alone: r null values
    }
    if (rec_[pos_] == '\'') return quotedValue();
    const std::size_t start = pos_;
    while (pos_ < rec_.size() && !ends(rec_[pos_])) ++pos_;
    quoted_ = false;
    text_ = rec_.substr(start, pos_ - start);
    return Token::Value;
  }

  // 'text' with '' for an apostrophe; the text ends at the record end if the apostrophe is missing.
  Token quotedValue() {
    ++pos_;
    buffer_.clear();
    while (pos_ < rec_.size()) {
      const char c = rec_[pos_++];
      if (c == '\'') {
        if (pos_ < rec_.size() && rec_[pos_] == '\'') {
          buffer_.push_back('\'');
          ++pos_;
          continue;
        }
        break;
      }
      buffer_.push_back(c);
    }
    quoted_ = true;
    text_ = buffer_;
    return Token::Value;
  }

  RecordSource& src_;
  std::string_view rec_;
  std::size_t pos_ = 0;
  State state_ = State::Start;
  std::string_view text_;
  std::string buffer_;
  bool quoted_ = false;
  long repeat_ = 1;
};

void assignValue(const InItem& item, std::size_t e, std::string_view text, bool quoted) {
  switch (item.kind()) {
    case ItemKind::Int32:
    case ItemKind::Int16: {
      const bool wide = item.kind() == ItemKind::Int32;
      std::int64_t v = 0;
      const Parse r = quoted ? Parse::Invalid
                             : parseInteger(text, wide ? INT32_MIN : INT16_MIN, wide ? INT32_MAX : INT16_MAX, v);
      if (r == Parse::Invalid) throw TransferError(ErrorKind::InvalidInteger, text);
      if (r == Parse::OutOfRange) throw TransferError(ErrorKind::IntegerOutOfRange, text);
      if (wide) {
        *item.int32At(e) = static_cast<std::int32_t>(v);
      } else {
        *item.int16At(e) = static_cast<std::int16_t>(v);
      }
      return;
    }
    case ItemKind::Real32:
    case ItemKind::Real64: {
      Parse r;
      if (quoted) {
        r = Parse::Invalid;
      } else if (item.kind() == ItemKind::Real32) {
        float v = 0;
        r = parseReal(text, v);
        if (r == Parse::Ok) *item.real32At(e) = v;
      } else {
        double v = 0;
        r = parseReal(text, v);
        if (r == Parse::Ok) *item.real64At(e) = v;
      }
      if (r == Parse::Invalid) throw TransferError(ErrorKind::InvalidReal, text);
      if (r == Parse::OutOfRange) throw TransferError(ErrorKind::RealOutOfRange, text);
      return;
    }
    case ItemKind::Text:
      if (!quoted) throw TransferError(ErrorKind::InvalidText, text);
      assignText(item.text(), text);
      return;
  }
}

}  // namespace

void readFree(std::span<const InItem> items, RecordSource& src) {
  FreeScanner scan(src);  // takes the first record: a read without items consumes exactly that one
  ItemCursor<InItem> cur(items);
  while (!cur.done()) {
    const FreeScanner::Token t = scan.next();
    if (t == FreeScanner::Token::Slash) return;
    for (long r = scan.repeat(); r > 0 && !cur.done(); --r) {
      if (t == FreeScanner::Token::Value) assignValue(cur.item(), cur.element(), scan.text(), scan.quoted());
      cur.advance();
    }
  }
}

}  // namespace textio::detail
