// The viewing-area dialog and the magnified display of the recording run.
#include "iceray/films/chart/viewarea.h"

#include <algorithm>
#include <cmath>
#include <utility>


namespace iceray {

using textio::Format;

namespace {

// Rounds half away from zero.
std::int32_t nint(float x) { return static_cast<std::int32_t>(std::lround(x)); }

// The centre of the analysis window goes to the centre of the screen, and distances from it grow
// by zoom. viewarea must have set xcen, ycen and zoom before this is used.
std::int32_t magnifiedX(const Chart& p, float x) {
  const auto& v = p.s.viewst;
  return static_cast<std::int32_t>((x - v.xcen) * v.zoom + static_cast<float>(p.s.screen.ixmax) * 0.5f);
}
std::int32_t magnifiedY(const Chart& p, float y) {
  const auto& v = p.s.viewst;
  return static_cast<std::int32_t>((y - v.ycen) * v.zoom + static_cast<float>(p.s.screen.iymax) * 0.5f);
}

void drawRuler(Chart& p) {
  static const Format i3("(I3)");
  auto& g = p.g;
  const std::int32_t ixmax = p.s.screen.ixmax, iymax = p.s.screen.iymax;
  textio::Text<100> t;
  for (std::int32_t x = 50; x <= ixmax; x += 50) {
    g.drawline(x, 0, x, iymax);
    textio::writeInternal(t, i3, {x});
    g.drawtext(x + 1, 8, t);
  }
  for (std::int32_t y = 50; y <= iymax; y += 50) {
    g.drawline(0, y, ixmax, y);
    textio::writeInternal(t, i3, {y});
    g.drawtext(8, y + 1, t);
  }
}

void promptCorner(Chart& p, std::int32_t row, std::string_view lead, std::int32_t& ix, std::int32_t& iy) {
  static const Format noAdvance("(A,\\)");
  p.g.settextposition(row, 1);
  p.io.write(textio::kConsole, noAdvance, {lead});
  p.io.readFree(textio::kConsole, {ix, iy});
  // Corners are clamped to the screen, so that the corner arithmetic (markers, centre, size,
  // magnification) stays inside the integers whatever is typed.
  ix = std::clamp(ix, 0, p.s.screen.ixmax);
  iy = std::clamp(iy, 0, p.s.screen.iymax);
}

}  // namespace

// Asks for two corners until they span a usable window, then switches the state to recording,
// clears the screen and derives the centre and magnification that markAnalysisHit relies on.
void viewarea(Chart& p) {
  static const Format noAdvance("(A,\\)");
  auto& g = p.g;
  auto& s = p.s;
  auto& v = s.viewst;
  g.loadfont(10);
  g.pencolor(5);
  g.linestyle(4);
  drawRuler(p);

  g.loadfont(12);
  g.pencolor(14);
  // Pixel width and height of a text character, used to line up the graphics labels with the text
  // rows where the answers are typed.
  const std::int32_t cw = s.screen.ixmax / s.screen.ncols;
  const std::int32_t rh = s.screen.iymax / s.screen.nrows;
  const float rhf = static_cast<float>(rh);
  g.drawtext(30, nint(1.5f * rhf - 4.0f), textio::Text<100>("Give x/y-values for diagonal edges of viewing area!!"));
  g.drawtext(30, nint(2.5f * rhf - 4.0f), textio::Text<100>("upper left edge:"));
  // First text column after the longer label: with a label width of 136 and cw 8, (136 + 30) / 8 -
  // 1 = 19.
  const std::int32_t c = (g.textwidth("lower right edge:") + 30) / cw - 1;
  g.settextwindow(3, c, 5, c + 12);

  for (;;) {
    p.io.write(textio::kConsole, noAdvance, {" "});
    promptCorner(p, 1, " ", v.ix1, v.iy1);
    g.pencolor(4);
    g.linestyle(0);
    g.drawrect(v.ix1 - 2, v.iy1 - 2, v.ix1 + 2, v.iy1 + 2, 1);

    g.pencolor(14);
    g.drawtext(30, nint(3.5f * rhf - 4.0f), textio::Text<100>("lower right edge:"));
    promptCorner(p, 2, "  ", v.ix2, v.iy2);
    g.pencolor(4);
    g.drawrect(v.ix2 - 2, v.iy2 - 2, v.ix2 + 2, v.iy2 + 2, 1);
    g.drawrect(v.ix1, v.iy1, v.ix2, v.iy2, 0);
    // Corners in one column with the second not below the first (two equal corners among them)
    // leave the magnification undefined, a division by zero: ask again.
    if (v.ix1 != v.ix2 || v.iy2 > v.iy1) break;
    g.pencolor(14);
  }
  // Both coordinates change places, so each pair stays one typed corner. Afterwards ix1 <= ix2,
  // and the width used below is not negative.
  if (v.ix1 > v.ix2) {
    std::swap(v.ix1, v.ix2);
    std::swap(v.iy1, v.iy2);
  }

  v.ianal = Viewst::kRecording;
  g.waitclear();
  g.pencolor(s.screen.ibgcol);
  g.drawrect(0, 0, s.screen.ixmax, s.screen.iymax, 1);
  g.pencolor(s.screen.ifgcol);

  v.xcen = static_cast<float>(v.ix1 + v.ix2) * 0.5f;
  v.ycen = static_cast<float>(v.iy1 + v.iy2) * 0.5f;
  // The larger side decides, with one percent added so that the frame stays just inside the screen
  // height: for iymax 480 and a window of 100 x 60, zoom is 480 / 101 = 4.75. The loop above
  // ensured that at least one side is positive, so the divisor is too.
  v.zoom = static_cast<float>(s.screen.iymax) /
           std::max(1.01f * static_cast<float>(v.ix2 - v.ix1), 1.01f * static_cast<float>(v.iy2 - v.iy1));

  // The frame goes through the same mapping as the hits, so they appear in their true places
  // within it.
  g.drawrect(magnifiedX(p, static_cast<float>(v.ix1)), magnifiedY(p, static_cast<float>(v.iy1)),
             magnifiedX(p, static_cast<float>(v.ix2)), magnifiedY(p, static_cast<float>(v.iy2)), 0);
  g.loadfont(10);
}

void markAnalysisHit(Chart& p, float px, float py) {
  // Raised before the label is drawn, so the label carries this hit's own number. The trace film
  // counts its records in the same way, which lets a label on the screen be looked up in the file.
  p.s.crystst.lfn += 1;
  const std::int32_t ix = magnifiedX(p, px), iy = magnifiedY(p, py);
  p.g.drawpoint(ix, iy);
  hitlabel(p, ix, iy);
}

void hitlabel(Chart& p, std::int32_t ix, std::int32_t iy) {
  static const Format i1("(I1)"), i2("(I2)"), i3("(I3)"), i4("(I4)");
  const std::int32_t lfn = p.s.crystst.lfn;
  // The narrowest format that fits avoids leading blanks, so the number starts right at the dot: 7
  // uses I1, 42 uses I2.
  const Format& f = lfn < 10 ? i1 : (lfn < 100 ? i2 : (lfn < 1000 ? i3 : i4));
  textio::Text<100> t;
  textio::writeInternal(t, f, {lfn});
  p.g.drawtext(ix, iy, t);
}

}  // namespace iceray
