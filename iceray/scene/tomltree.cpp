// TOML to the scene tree through toml++ (compiled here, header-only: the one file that includes it).
#define TOML_HEADER_ONLY 1
#define TOML_ENABLE_FORMATTERS 0
#include "iceray/scene/tomltree.h"

#include <toml++/toml.h>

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

}  // namespace

Node parseTomlTree(std::string_view text, const std::string& name) {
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
