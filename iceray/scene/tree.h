// The tree a scene is read from: tables of named members in file order, arrays and scalars, each
// with the line and column it starts at. The TOML reader (tomltree.h) and the JSON reader
// (jsontree.h) both build it, so one reader of scenes (sceneread.h) serves both formats and names
// the same key paths in its messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace iceray::scene {

// 1-based line and column in the source text; 0 when the format does not tell (JSON values).
struct SourcePos {
  std::int32_t line = 0, column = 0;
};

struct Node;

struct Member {
  std::string key;
  SourcePos keyPos;
  std::vector<Node> value;  // exactly one node (a vector: Node is incomplete here)
  const Node& node() const { return value.front(); }
};

struct Node {
  enum class Kind { Table, Array, String, Integer, Float, Boolean, Other };
  Kind kind = Kind::Table;
  SourcePos pos;
  std::string text;          // String; Other: what it is ("a date")
  std::int64_t integer = 0;  // Integer
  double number = 0;         // Float
  bool boolean = false;      // Boolean
  std::vector<Member> members;  // Table, in the order of the source
  std::vector<Node> items;      // Array

  const Node* find(std::string_view key) const {
    for (const Member& m : members)
      if (m.key == key) return &m.node();
    return nullptr;
  }
  const Member* member(std::string_view key) const {
    for (const Member& m : members)
      if (m.key == key) return &m;
    return nullptr;
  }
  bool isNumber() const { return kind == Kind::Integer || kind == Kind::Float; }
  double asNumber() const { return kind == Kind::Integer ? static_cast<double>(integer) : number; }
};

// What a value is, for messages: "a string", "a table", ...
const char* kindName(Node::Kind kind);

}  // namespace iceray::scene
