// The PostScript chart file.
#include "iceray/display/postscript.h"

namespace iceray {

using textio::Format;

std::string escapePostscriptString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\\' || c == '(' || c == ')') out += '\\';
    out += c;
  }
  return out;
}

void writePostscriptPrologue(Program& p) {
  static const Format a("(A)");
  static const Format bg("(3F5.2,2X,'setrgbcolor',3X)");
  static const Format fg("(3I2,2X,'setrgbcolor',12X)");
  auto& io = p.io;
  const int u = kPsUnit;
  io.open(u, "iceray.ps", textio::OpenMode::OpenOrCreate);
  io.write(u, a, {"/M {moveto 0 .1 rlineto stroke} def"});
  io.write(u, a, {"2.835 2.835 scale"});
  io.write(u, a, {"220 setlinewidth"});
  io.write(u, a, {"110 0 moveto"});
  // Records 5 and 7 are built as 31-character texts and written whole, trailing blanks included.
  textio::Text<31> rec;
  textio::writeInternal(rec, bg, {p.d.rgbbg[0], p.d.rgbbg[1], p.d.rgbbg[2]});
  io.write(u, a, {rec});
  io.write(u, a, {"0 300 rlineto stroke"});
  const std::int32_t f = p.d.ifgcolRead;
  textio::writeInternal(rec, fg, {f, f, f});
  io.write(u, a, {rec});
  io.write(u, a, {"6 10 moveto"});
  io.write(u, a, {"/Helvetica findfont 3 scalefont setfont"});
  io.write(u, a, {"("});
  // The title sits inside a string literal: escaping keeps unbalanced parentheses and backslashes
  // from ending the literal early or injecting code.
  const std::string title = escapePostscriptString(p.d.title.view());
  io.write(u, a, {std::string_view(title)});
  io.write(u, a, {")"});
  io.write(u, a, {"90 rotate show"});
  io.write(u, a, {"0 setlinewidth"});
  io.write(u, a, {"-90 rotate"});
}

void writePostscriptPoint(Program& p, float px, float py) {
  static const Format point("(F7.2,F7.2,A)");
  p.io.write(kPsUnit, point, {py + 10.0f, px + 13.5f, " M"});
}

void closePostscript(Program& p) {
  static const Format a("(A)");
  p.io.write(kPsUnit, a, {"showpage"});
  p.io.close(kPsUnit);
}

}  // namespace iceray
