// The PostScript chart file.
#include "iceray/films/chart/postscript.h"

#include <array>
#include <span>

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

void writePostscriptPrologue(Chart& p) {
  static const Format a("(A)");
  static const Format bg("(3F5.2,2X,'setrgbcolor',3X)");
  static const Format fg("(3I2,2X,'setrgbcolor',12X)");
  if (p.chartless()) return;
  auto& io = p.io;
  const int u = kPsUnit;
  io.open(u, "iceray.ps", textio::OpenMode::Replace);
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
  // A spectral run's chart marks its dots in the colours of the wavelength bands; the colour of
  // the foreground (the grid's M dots) is kept around each.
  if (p.s.specst.spectral != 0) {
    io.write(u, a, {"/R {gsave 1 .1 .1 setrgbcolor moveto 0 .1 rlineto stroke grestore} def"});
    io.write(u, a, {"/G {gsave .1 .8 .1 setrgbcolor moveto 0 .1 rlineto stroke grestore} def"});
    io.write(u, a, {"/B {gsave .2 .4 1 setrgbcolor moveto 0 .1 rlineto stroke grestore} def"});
  }
}

// The record of format (F7.2,F7.2,A) with the text " M", built field by field: this is written
// for every plotted ray.
void formatPostscriptPoint(float px, float py, std::span<char, kPostscriptPointLength> rec, char mark) {
  textio::putFixedField(rec.first<7>(), 2, py + 10.0f);
  textio::putFixedField(rec.subspan<7, 7>(), 2, px + 13.5f);
  rec[14] = ' ';
  rec[15] = mark;
}

void writePostscriptPoint(Chart& p, float px, float py, char mark) {
  if (p.chartless()) [[unlikely]]
    return;
  std::array<char, kPostscriptPointLength> rec;
  formatPostscriptPoint(px, py, rec, mark);
  p.io.writeRecord(kPsUnit, std::string_view(rec.data(), rec.size()));
}

void closePostscript(Chart& p) {
  static const Format a("(A)");
  if (p.chartless()) return;
  p.io.write(kPsUnit, a, {"showpage"});
  p.io.close(kPsUnit);
}

}  // namespace iceray
