// The parsed form of a Format: a flat list of descriptors in which every group is bracketed by a
// GroupBegin and a GroupEnd node that know each other's index. The whole format is itself group 0,
// so the interpreters only need a small stack of (group, passes left).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "textio/format.h"

namespace textio {

struct Format::Node {
  enum class Kind : std::uint8_t { Literal, Skip, Slash, Backslash, A, I, F, GroupBegin, GroupEnd };
  Kind kind;
  std::uint16_t repeat;    // A, I, F, Slash: how often; GroupBegin: number of passes
  std::uint16_t width;     // Skip: columns; A: field width (0 = the item's length); I, F: w
  std::uint16_t decimals;  // F: d
  std::uint32_t link;      // GroupBegin: index of its end; GroupEnd: index of its begin; Literal: offset
  std::uint32_t length;    // Literal: number of characters in the literal pool

  bool isData() const { return kind == Kind::A || kind == Kind::I || kind == Kind::F; }
};

namespace detail {

// Deepest group nesting a format may have (the whole format counts as one level).
inline constexpr int kMaxFormatDepth = 16;

struct FormatData {
  std::vector<Format::Node> nodes;  // nodes[0] is the outer GroupBegin, nodes.back() its GroupEnd
  std::string literals;             // the characters of all literals, apostrophes undoubled
  std::uint32_t reversion = 0;      // where to resume when items remain: last top-level group or 0
  bool hasData = false;             // any data descriptor at all
  bool reversionHasData = false;    // a data descriptor after the resumption point
  std::string source;               // the text, for messages

  std::string_view literal(const Format::Node& n) const { return {literals.data() + n.link, n.length}; }
};

}  // namespace detail
}  // namespace textio
