// JSON to the scene tree through nlohmann-json (ordered objects: members keep the posted order).
#include "iceray/scene/jsontree.h"

#include <nlohmann/json.hpp>

#include "iceray/scene/sceneerror.h"

namespace iceray::scene {

namespace {

using Json = nlohmann::ordered_json;

constexpr int kMaxDepth = 64;

Node convert(const Json& j, int depth = 0) {
  // Scenes nest four deep; a deeper document is refused before it can exhaust the stack.
  if (depth > kMaxDepth) throw SceneError("");
  Node out;
  switch (j.type()) {
    case Json::value_t::object:
      out.kind = Node::Kind::Table;
      for (auto it = j.begin(); it != j.end(); ++it) {
        Member m;
        m.key = it.key();
        m.value.push_back(convert(it.value(), depth + 1));
        out.members.push_back(std::move(m));
      }
      break;
    case Json::value_t::array:
      out.kind = Node::Kind::Array;
      for (const Json& item : j) out.items.push_back(convert(item, depth + 1));
      break;
    case Json::value_t::string:
      out.kind = Node::Kind::String;
      out.text = j.get<std::string>();
      break;
    case Json::value_t::number_integer:
      out.kind = Node::Kind::Integer;
      out.integer = j.get<std::int64_t>();
      break;
    case Json::value_t::number_unsigned:
      // Beyond the signed range no key's bounds reach: keep it as a number out of every range.
      if (j.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        out.kind = Node::Kind::Float;
        out.number = static_cast<double>(j.get<std::uint64_t>());
      } else {
        out.kind = Node::Kind::Integer;
        out.integer = static_cast<std::int64_t>(j.get<std::uint64_t>());
      }
      break;
    case Json::value_t::number_float:
      out.kind = Node::Kind::Float;
      out.number = j.get<double>();
      break;
    case Json::value_t::boolean:
      out.kind = Node::Kind::Boolean;
      out.boolean = j.get<bool>();
      break;
    default:
      out.kind = Node::Kind::Other;
      out.text = "null";
      break;
  }
  return out;
}

// Line and column (1-based) of a byte offset in the text.
SourcePos positionOf(std::string_view text, std::size_t byte) {
  SourcePos pos{1, 1};
  for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      pos.line += 1;
      pos.column = 1;
    } else {
      pos.column += 1;
    }
  }
  return pos;
}

}  // namespace

Node parseJsonTree(std::string_view text, const std::string& name) {
  Json j;
  try {
    j = Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& e) {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." : keep what follows.
    std::string what = e.what();
    if (const auto colon = what.find(": "); colon != std::string::npos) what = what.substr(colon + 2);
    throw SceneError(errorMessage(name, positionOf(text, e.byte == 0 ? 0 : e.byte - 1), "", what));
  } catch (const Json::exception& e) {
    // A number beyond double's range, and the like: "[json.exception.out_of_range.406] number ...".
    std::string what = e.what();
    if (const auto space = what.find("] "); space != std::string::npos) what = what.substr(space + 2);
    throw SceneError(errorMessage(name, {}, "", what));
  }
  if (!j.is_object()) throw SceneError(errorMessage(name, {}, "", "a scene is a JSON object"));
  try {
    return convert(j);
  } catch (const SceneError&) {
    throw SceneError(errorMessage(name, {}, "", "nested more than 64 deep"));
  }
}

}  // namespace iceray::scene
