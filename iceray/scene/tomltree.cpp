// TOML to the scene tree through toml++ (compiled here, header-only: the one file that includes it).
#define TOML_HEADER_ONLY 1
#define TOML_ENABLE_FORMATTERS 0
#include "iceray/scene/tomltree.h"

#include <toml++/toml.h>

#include <optional>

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

// The position of the first byte beyond ASCII outside comments and one-line strings, if any.
// toml++ 3.3's tables of Unicode whitespace are incomplete: asked whether such a character (an
// accented letter after a value, in a key, after a line-ending backslash) is whitespace, it reaches
// a path marked unreachable (undefined behaviour). Scene keys and values need no such character
// there, so the text is refused before the parser sees it.
std::optional<SourcePos> nonAsciiOutsideStrings(std::string_view t) {
  enum class State { Normal, Comment, Basic, Literal, MultiBasic, MultiLiteral } st = State::Normal;
  SourcePos pos{1, 1};
  const std::size_t start = t.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;  // a byte-order mark
  for (std::size_t i = start; i < t.size(); ++i) {
    const char c = t[i];
    const bool nonAscii = static_cast<unsigned char>(c) >= 0x80;
    auto triple = [&](char q) { return i + 2 < t.size() && t[i + 1] == q && t[i + 2] == q; };
    // A multi-line string closes at three quotes, with up to two more quotes its content's last.
    auto closeMulti = [&](char q) {
      std::size_t n = 0;
      while (i + n < t.size() && t[i + n] == q && n < 5) ++n;
      i += n - 1;
      pos.column += static_cast<std::int32_t>(n - 1);
    };
    switch (st) {
      case State::Normal:
        if (nonAscii) return pos;
        if (c == '#') st = State::Comment;
        if (c == '"') {
          if (triple('"')) i += 2, pos.column += 2, st = State::MultiBasic;
          else st = State::Basic;
        } else if (c == '\'') {
          if (triple('\'')) i += 2, pos.column += 2, st = State::MultiLiteral;
          else st = State::Literal;
        }
        break;
      case State::Comment:
        if (c == '\n') st = State::Normal;
        break;
      case State::Basic:
        if (c == '\\' && i + 1 < t.size() && t[i + 1] != '\n') ++i, ++pos.column;
        else if (c == '"' || c == '\n') st = State::Normal;
        break;
      case State::Literal:
        if (c == '\'' || c == '\n') st = State::Normal;
        break;
      case State::MultiBasic:
        if (nonAscii) return pos;
        if (c == '\\' && i + 1 < t.size()) {
          if (t[i + 1] != '\n') ++i, ++pos.column;
        } else if (c == '"' && triple('"')) {
          closeMulti('"');
          st = State::Normal;
        }
        break;
      case State::MultiLiteral:
        if (nonAscii) return pos;
        if (c == '\'' && triple('\'')) {
          closeMulti('\'');
          st = State::Normal;
        }
        break;
    }
    if (t[i] == '\n') {
      pos.line += 1;
      pos.column = 1;
    } else if ((static_cast<unsigned char>(t[i]) & 0xC0) != 0x80) {
      pos.column += 1;  // columns count characters, not the bytes that continue one
    }
  }
  return std::nullopt;
}

}  // namespace

Node parseTomlTree(std::string_view text, const std::string& name) {
  if (const auto at = nonAsciiOutsideStrings(text))
    throw SceneError(errorMessage(name, *at, "", "characters beyond ASCII belong in strings and comments only"));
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
