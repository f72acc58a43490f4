// Ray-path drawings in a 3 x 2 grid of cells.
#include "iceray/films/chart/raydraw.h"

#include <algorithm>
#include <span>

#include "iceray/films/chart/tracefile.h"

namespace iceray {

namespace {

// Pixel geometry of one cell: its upper left corner, the pixels per unit of crystal length, and
// the offset that puts the origin in the middle.
struct Cell {
  float x0, y0, k, half;
};

Cell cellOf(const Chart& p) {
  // With iymax 480 and icell 200, k is 60 and half is 100, so x = 0.5 in column 1 lands at 30 +
  // 200 + 100 = 330.
  const auto& s = p.s;
  return {static_cast<float>(s.drawst.icol * s.drawst.icell), static_cast<float>(s.drawst.irow * s.drawst.icell),
          static_cast<float>(s.screen.iymax) / 8.0f, static_cast<float>(s.drawst.icell / 2)};
}

// Projection along z onto the cell, lab y downwards on the screen.
std::int32_t toPixelX(const Cell& c, float x) { return static_cast<std::int32_t>(x * c.k + c.x0 + c.half); }
std::int32_t toPixelY(const Cell& c, float y) { return static_cast<std::int32_t>(y * c.k + c.y0 + c.half); }

void addPoint(Chart& p, std::int16_t face) {
  auto& s = p.s;
  auto& dr = s.drawst;
  dr.ile += 1;
  // The check comes before the arrays are written, since ile - 1 is the slot used for the code and
  // both pixel coordinates.
  if (dr.ile >= kTraceSlots) p.io.stop("ile.eq.200");
  s.tracest.trace[dr.ile - 1] = traceCode(s, face);
  const Cell c = cellOf(p);
  dr.ixp[dr.ile - 1] = toPixelX(c, s.rayst.hitp[0]);
  dr.iyp[dr.ile - 1] = toPixelY(c, s.rayst.hitp[1]);
}

void start(Chart& p, std::int16_t face) {
  auto& s = p.s;
  auto& dr = s.drawst;
  auto& g = p.g;
  if (dr.kdraw > 6) p.io.stop("only six drawings");
  // Drawings fill the grid row by row: drawing 5 gives icol 4 % 3 = 1 and irow 4 / 3 = 1, the
  // middle cell of the second row.
  dr.icol = (dr.kdraw - 1) % 3;
  dr.irow = (dr.kdraw - 1) / 3;
  const Cell c = cellOf(p);
  static const textio::Format i6("(I6)");
  textio::Text<100> label;
  textio::writeInternal(label, i6, {dr.nrdraw[dr.kdraw - 1]});
  g.drawtext(static_cast<std::int32_t>(c.x0) + 20, static_cast<std::int32_t>(c.y0) + 20, label);

  std::int32_t ix[12], iy[12];
  for (int i = 0; i < 12; ++i) {
    ix[i] = toPixelX(c, s.geom.eck[i][0]);
    iy[i] = toPixelY(c, s.geom.eck[i][1]);
  }
  // Corners 0 to 5 form one end face and 6 to 11 the other. A polyline stays open, so a separate
  // line joins its last corner to its first, and the loop draws the six edges between corner i and
  // corner i + 6.
  g.polyline(ix, iy, 6);
  g.drawline(ix[0], iy[0], ix[5], iy[5]);
  for (int i = 0; i < 6; ++i) g.drawline(ix[i], iy[i], ix[i + 6], iy[i + 6]);
  g.polyline(ix + 6, iy + 6, 6);
  g.drawline(ix[6], iy[6], ix[11], iy[11]);

  // No point exists yet only at the ray's first crystal, so the grid lines are not drawn again at
  // later ones. The test must precede addPoint, which raises ile.
  if (dr.ile == 0) {
    const std::int32_t ic = dr.icell, xm = s.screen.ixmax, ym = s.screen.iymax;
    g.drawline(0, ic, xm, ic);
    g.drawline(ic, 0, ic, ym);
    g.drawline(2 * ic, 0, 2 * ic, ym);
  }
  addPoint(p, face);
}

void finish(Chart& p) {
  auto& s = p.s;
  auto& dr = s.drawst;
  auto& g = p.g;
  const Cell c = cellOf(p);
  static const textio::Format codes("(12I4)");
  // The label has room for twelve codes; the path below still uses all ile points.
  const std::int32_t n = std::min<std::int32_t>(dr.ile, 12);
  textio::Text<100> text;
  textio::writeInternal(text, codes, {std::span<const std::int32_t>(s.tracest.trace, static_cast<std::size_t>(n))});
  g.drawtext(static_cast<std::int32_t>(c.x0) + 5, static_cast<std::int32_t>(c.y0) + dr.icell - 20, text);
  g.pencolor(14);
  if (dr.ile > 0) {
    const std::int32_t x = dr.ixp[dr.ile - 1], y = dr.iyp[dr.ile - 1];
    g.drawrect(x - 2, y - 2, x + 2, y + 2, 0);
  }
  g.linestyle(3);
  g.polyline(dr.ixp, dr.iyp, dr.ile);
  // Line style and pen are set back, or the next crystal would come out dashed and in the mark's
  // colour.
  g.linestyle(0);
  g.pencolor(s.screen.ifgcol);
}

}  // namespace

void raydraw(Chart& p, std::int16_t face, std::int32_t op) {
  if (op == 0) {
    start(p, face);
  } else if (op == 1) {
    addPoint(p, face);
  } else {
    finish(p);
  }
}

}  // namespace iceray
