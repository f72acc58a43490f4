// A record format such as (1X,'mean number of Hits=',F5.2) or (//5X,'...'/(3X,10I6)/), parsed once
// into a small description and reused for every record written or read with it.
#pragma once

#include <string_view>

namespace textio {

class Format;
namespace detail {
struct FormatData;
const FormatData& formatData(const Format& f);
}  // namespace detail

class Format {
 public:
  // Parses the parenthesised format text. Malformed text is a programming error and throws
  // std::invalid_argument naming the offending position.
  explicit Format(std::string_view source);

  // Private representation to be defined by the implementation (a flat list of descriptors with
  // repeat counts and group boundaries).
  struct Node;
  const Node* nodes() const;

  Format(const Format&);
  Format& operator=(const Format&);
  ~Format();

 private:
  friend const detail::FormatData& detail::formatData(const Format& f);
  struct Impl;
  Impl* impl_;
};

}  // namespace textio
