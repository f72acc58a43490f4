#include "textio/writer.h"

#include <string>

namespace textio::detail {

void throwItemMismatch(const FormatData& f, char descriptor) {
  throw std::logic_error("format " + f.source + ": item does not match descriptor " + descriptor);
}

void throwEndlessFormat(const FormatData& f) {
  throw std::logic_error("format " + f.source + ": items remain but the format has no data descriptor to take them");
}

}  // namespace textio::detail
