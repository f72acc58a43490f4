// TOML to the scene tree through toml++ (compiled here, header-only: the one file that includes it).
#define TOML_HEADER_ONLY 1
#define TOML_ENABLE_FORMATTERS 0
#include "iceray/scene/tomltree.h"

#include <toml++/toml.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "iceray/scene/sceneerror.h"

namespace iceray::scene {

namespace {

SourcePos position(const toml::source_region& r) {
  return {static_cast<std::int32_t>(r.begin.line), static_cast<std::int32_t>(r.begin.column)};
}

Node convert(const toml::node& n) {
  Node out;
  out.pos = position(n.source());
  switch (n.type()) {
    case toml::node_type::table:
      out.kind = Node::Kind::Table;
      for (auto&& [key, value] : *n.as_table()) {
        Member m;
        m.key = std::string(key.str());
        m.keyPos = position(key.source());
        // A key without a position (an implicit table such as [population.crystal]'s parent) takes
        // its value's.
        if (m.keyPos.line == 0) m.keyPos = position(value.source());
        m.value.push_back(convert(value));
        out.members.push_back(std::move(m));
      }
      break;
    case toml::node_type::array:
      out.kind = Node::Kind::Array;
      for (const toml::node& item : *n.as_array()) out.items.push_back(convert(item));
      break;
    case toml::node_type::string:
      out.kind = Node::Kind::String;
      out.text = std::string(n.as_string()->get());
      break;
    case toml::node_type::integer:
      out.kind = Node::Kind::Integer;
      out.integer = n.as_integer()->get();
      break;
    case toml::node_type::floating_point:
      out.kind = Node::Kind::Float;
      out.number = n.as_floating_point()->get();
      break;
    case toml::node_type::boolean:
      out.kind = Node::Kind::Boolean;
      out.boolean = n.as_boolean()->get();
      break;
    default:
      out.kind = Node::Kind::Other;
      out.text = "a date or time";
      break;
  }
  return out;
}

// toml++ 3.3's tables of Unicode whitespace are incomplete: asked whether a character beyond ASCII
// is whitespace (an accented letter after a value, in a key, after a multi-line string's
// line-ending backslash) it can reach a path marked unreachable (undefined behaviour). Inside
// strings and comments such characters are only content. So the text is first parsed with a
// stand-in: every character beyond ASCII (and every stray byte) replaced by '~', legal in strings
// and comments and nowhere else. Only when that parses, and no multi-line basic string holds such a
// character, does the parser see the text itself.
struct StandIn {
  std::string text;
  std::vector<bool> replaced;  // per byte of text
};

StandIn standIn(std::string_view t) {
  StandIn out;
  for (std::size_t i = 0; i < t.size();) {
    const auto c = static_cast<unsigned char>(t[i]);
    std::size_t n = 1;
    if (c >= 0x80) {
      const std::size_t len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
      n = 1;
      while (n < len && i + n < t.size() && (static_cast<unsigned char>(t[i + n]) & 0xC0) == 0x80) ++n;
      out.text += '~';
      out.replaced.push_back(true);
    } else {
      out.text += static_cast<char>(c);
      out.replaced.push_back(false);
    }
    i += n;
  }
  return out;
}

// The byte offset of a line and column (1-based) in an ASCII text.
std::size_t offsetOf(const std::string& t, std::size_t line, std::size_t column) {
  std::size_t off = 0;
  for (std::size_t l = 1; l < line && off < t.size(); ++off)
    if (t[off] == '\n') ++l;
  return std::min(off + (column > 0 ? column - 1 : 0), t.size());
}

// The first stand-in character inside a multi-line basic string of the stand-in's tree, if any.
std::optional<SourcePos> replacedInMultiline(const toml::node& n, const StandIn& in) {
  if (const toml::table* t = n.as_table()) {
    for (auto&& [k, v] : *t)
      if (auto p = replacedInMultiline(v, in)) return p;
  } else if (const toml::array* a = n.as_array()) {
    for (const toml::node& v : *a)
      if (auto p = replacedInMultiline(v, in)) return p;
  } else if (n.is_string()) {
    const auto& r = n.source();
    const std::size_t from = offsetOf(in.text, r.begin.line, r.begin.column);
    const std::size_t to = offsetOf(in.text, r.end.line, r.end.column);
    if (in.text.compare(from, 3, "\"\"\"") == 0)
      for (std::size_t i = from; i < to && i < in.replaced.size(); ++i)
        if (in.replaced[i]) return position(r);
  }
  return std::nullopt;
}

}  // namespace

Node parseTomlTree(std::string_view text, const std::string& name) {
  const StandIn ascii = standIn(text);
  if (std::find(ascii.replaced.begin(), ascii.replaced.end(), true) != ascii.replaced.end()) {
    std::optional<SourcePos> at;
    try {
      const toml::table check = toml::parse(ascii.text, name);
      at = replacedInMultiline(check, ascii);
      if (at) throw SceneError(errorMessage(name, *at, "", "characters beyond ASCII in a multi-line string"));
    } catch (const toml::parse_error& e) {
      const SourcePos pos = position(e.source());
      const std::size_t off = offsetOf(ascii.text, static_cast<std::size_t>(pos.line), static_cast<std::size_t>(pos.column));
      const bool there = off < ascii.replaced.size() && ascii.replaced[off];
      throw SceneError(errorMessage(name, pos, "", there ? "characters beyond ASCII belong in strings and comments only"
                                                         : std::string(e.description())));
    }
  }
  try {
    const toml::table table = toml::parse(text, name);
    Node root = convert(table);
    root.pos = {1, 1};
    return root;
  } catch (const toml::parse_error& e) {
    throw SceneError(errorMessage(name, position(e.source()), "", std::string(e.description())));
  }
}

}  // namespace iceray::scene
