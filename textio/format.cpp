// Parser of the parenthesised record formats into the flat node list of format_nodes.h.
#include <cctype>
#include <stdexcept>
#include <string>

#include "textio/format_nodes.h"

namespace textio {

struct Format::Impl : detail::FormatData {};

namespace detail {
const FormatData& formatData(const Format& f) { return *f.impl_; }
}  // namespace detail

namespace {

using Kind = Format::Node::Kind;

class Parser {
 public:
  Parser(std::string_view src, detail::FormatData& out) : src_(src), out_(out) {}

  void parse() {
    skipBlanks();
    if (!eat('(')) fail("expected '('");
    out_.nodes.push_back({Kind::GroupBegin, 1, 0, 0, 0, 0});
    parseList(1);
    out_.nodes[0].link = static_cast<std::uint32_t>(out_.nodes.size());
    out_.nodes.push_back({Kind::GroupEnd, 0, 0, 0, 0, 0});
    skipBlanks();
    if (pos_ != src_.size()) fail("text after the closing ')'");
    finish();
  }

 private:
  // Parses items up to and including the ')' that closes the current group.
  void parseList(int depth) {
    for (;;) {
      skipBlanks();
      if (pos_ >= src_.size()) fail("missing ')'");
      const char c = src_[pos_];
      if (c == ')') {
        ++pos_;
        return;
      }
      if (c == ',') {
        ++pos_;
        continue;
      }
      parseItem(depth);
    }
  }

  void parseItem(int depth) {
    const std::size_t start = pos_;
    int count = -1;
    if (std::isdigit(static_cast<unsigned char>(src_[pos_]))) {
      count = number();
      skipBlanks();
      if (pos_ >= src_.size()) fail("missing descriptor after a count");
    }
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(src_[pos_])));
    switch (c) {
      case '\'': {
        if (count >= 0) failAt(start, "a literal takes no count");
        literal();
        return;
      }
      case '(': {
        ++pos_;
        if (depth + 1 > detail::kMaxFormatDepth) failAt(start, "groups nested too deeply");
        if (count == 0) failAt(start, "a group count must be at least 1");
        const std::size_t begin = out_.nodes.size();
        out_.nodes.push_back({Kind::GroupBegin, static_cast<std::uint16_t>(count < 0 ? 1 : count), 0, 0, 0, 0});
        parseList(depth + 1);
        out_.nodes[begin].link = static_cast<std::uint32_t>(out_.nodes.size());
        out_.nodes.push_back({Kind::GroupEnd, 0, 0, 0, static_cast<std::uint32_t>(begin), 0});
        return;
      }
      case 'X': {
        ++pos_;
        if (count == 0) failAt(start, "0X");
        add(Kind::Skip, 1, static_cast<std::uint16_t>(count < 0 ? 1 : count), 0);
        return;
      }
      case '/':
        ++pos_;
        if (count == 0) failAt(start, "a repeat count must be at least 1");
        add(Kind::Slash, static_cast<std::uint16_t>(count < 0 ? 1 : count), 0, 0);
        return;
      case '\\':
        ++pos_;
        if (count >= 0) failAt(start, "'\\' takes no count");
        add(Kind::Backslash, 1, 0, 0);
        return;
      case 'A': {
        ++pos_;
        const int w = optionalNumber();
        if (w == 0) failAt(start, "A0");
        add(Kind::A, repeatOf(count, start), static_cast<std::uint16_t>(w < 0 ? 0 : w), 0);
        return;
      }
      case 'I': {
        ++pos_;
        const int w = optionalNumber();
        if (w <= 0) failAt(start, "I needs a width");
        add(Kind::I, repeatOf(count, start), static_cast<std::uint16_t>(w), 0);
        return;
      }
      case 'F': {
        ++pos_;
        const int w = optionalNumber();
        if (w <= 0) failAt(start, "F needs a width");
        skipBlanks();
        if (!eat('.')) failAt(start, "F needs .d");
        const int d = optionalNumber();
        if (d < 0) failAt(start, "F needs .d");
        add(Kind::F, repeatOf(count, start), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(d));
        return;
      }
      default:
        failAt(start, "unknown descriptor");
    }
  }

  std::uint16_t repeatOf(int count, std::size_t start) {
    if (count == 0) failAt(start, "a repeat count must be at least 1");
    return static_cast<std::uint16_t>(count < 0 ? 1 : count);
  }

  void literal() {
    ++pos_;  // opening apostrophe
    const std::size_t offset = out_.literals.size();
    for (;;) {
      if (pos_ >= src_.size()) fail("unterminated literal");
      const char c = src_[pos_++];
      if (c == '\'') {
        if (pos_ < src_.size() && src_[pos_] == '\'') {
          out_.literals.push_back('\'');
          ++pos_;
          continue;
        }
        break;
      }
      out_.literals.push_back(c);
    }
    out_.nodes.push_back({Kind::Literal, 1, 0, 0, static_cast<std::uint32_t>(offset),
                          static_cast<std::uint32_t>(out_.literals.size() - offset)});
  }

  void add(Kind k, std::uint16_t repeat, std::uint16_t width, std::uint16_t decimals) {
    out_.nodes.push_back({k, repeat, width, decimals, 0, 0});
  }

  int number() {
    long v = 0;
    while (pos_ < src_.size() && std::isdigit(static_cast<unsigned char>(src_[pos_]))) {
      v = v * 10 + (src_[pos_++] - '0');
      if (v > 32767) fail("number too large");
    }
    return static_cast<int>(v);
  }
  int optionalNumber() {
    skipBlanks();
    if (pos_ < src_.size() && std::isdigit(static_cast<unsigned char>(src_[pos_]))) return number();
    return -1;
  }

  void skipBlanks() {
    while (pos_ < src_.size() && (src_[pos_] == ' ' || src_[pos_] == '\t')) ++pos_;
  }
  bool eat(char c) {
    if (pos_ < src_.size() && src_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  [[noreturn]] void fail(const char* what) { failAt(pos_, what); }
  [[noreturn]] void failAt(std::size_t at, const char* what) {
    throw std::invalid_argument("format " + std::string(src_) + ": " + what + " at position " +
                                std::to_string(at + 1));
  }

  // Finds the resumption point and whether the format can consume items at all.
  void finish() {
    auto& n = out_.nodes;
    std::uint32_t lastTop = 0;
    for (std::uint32_t i = 1; i + 1 < n.size(); ++i) {
      if (n[i].kind == Kind::GroupBegin) {
        lastTop = i;
        i = n[i].link;  // skip to its end; the loop moves past it
      }
    }
    out_.reversion = lastTop;
    for (std::uint32_t i = 0; i < n.size(); ++i) {
      if (n[i].isData()) {
        out_.hasData = true;
        if (i > lastTop) out_.reversionHasData = true;
      }
    }
  }

  std::string_view src_;
  std::size_t pos_ = 0;
  detail::FormatData& out_;
};

}  // namespace

Format::Format(std::string_view source) : impl_(new Impl) {
  try {
    impl_->source = std::string(source);
    Parser(source, *impl_).parse();
  } catch (...) {
    delete impl_;
    throw;
  }
}

const Format::Node* Format::nodes() const { return impl_->nodes.data(); }

Format::Format(const Format& other) : impl_(new Impl(*other.impl_)) {}

Format& Format::operator=(const Format& other) {
  if (this != &other) *impl_ = *other.impl_;
  return *this;
}

Format::~Format() { delete impl_; }

}  // namespace textio
