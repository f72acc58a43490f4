/*
 * Turns the course of a ray into entries of a block that is replayed later. Messages, drawing
 * events, screen dots and hits go into one event list in the order they happen, while page dots
 * are formatted at once into a separate text buffer. Nothing is drawn or written to a file here,
 * so the block must keep whatever state the drawing will need.
 */
#include <algorithm>
#include <span>

#include "iceray/engine/wavelength.h"
#include "iceray/films/chart/chartblock.h"
#include "iceray/films/chart/postscript.h"
#include "iceray/films/chart/chartpoint.h"

namespace iceray {

using Kind = BlockEvent::Kind;

void ChartRecorder::message(WalkMessage m) {
  b_.events.push_back({m == WalkMessage::FirstCut ? Kind::FirstCut : Kind::NoIntersection});
}

// Any ray listed in nrdraw is recorded, whatever its place in the list. Which drawing is due is
// known only at replay, where the events of the other rays are dropped.
bool ChartRecorder::drawsRay(const IcerayState& s) {
  const auto& dr = s.drawst;
  if (s.viewst.postscript() || dr.idraw != 1) return false;
  return std::find(std::begin(dr.nrdraw), std::end(dr.nrdraw), s.crystst.loop1) != std::end(dr.nrdraw);
}

void ChartRecorder::drawEvent(const IcerayState& s, std::int16_t face, std::int32_t op) {
  DrawRecord r;
  r.loop1 = s.crystst.loop1;
  r.op = op;
  r.face = face;
  r.Tri = s.crystst.Tri;
  r.ktyp = s.crystst.ktyp;
  r.imult = s.viewst.imult;
  std::copy(s.rayst.hitp, s.rayst.hitp + 3, r.hitp);
  // The twelve corners (12 x 3 = 36 floats) are copied only on entry, the one step that draws the
  // crystal.
  if (op == 0) std::copy(&s.geom.eck[0][0], &s.geom.eck[0][0] + 36, &r.eck[0][0]);
  // The size before the push is the index r is about to get, so this line must stay ahead of the
  // next.
  b_.events.push_back({Kind::Draw, static_cast<std::int32_t>(b_.draws.size())});
  b_.draws.push_back(r);
}

void ChartRecorder::rayFinished(const IcerayState& s, bool projected) {
  float px, py;
  switch (chartMarkOfRay(s, projected, px, py)) {
    case ChartMark::PageDot: {
      const std::size_t n = b_.postscript.size();
      b_.postscript.resize(n + kPostscriptPointLength);
      const char mark = s.specst.spectral != 0 ? bandMark(bandOf(s.specst.nm)) : 'M';
      formatPostscriptPoint(px, py, std::span<char, kPostscriptPointLength>(b_.postscript.data() + n, kPostscriptPointLength), mark);
      break;
    }
    case ChartMark::ScreenDot:
      b_.events.push_back({Kind::Point, 0, px, py});
      break;
    case ChartMark::AnalysisHit:  // its trace codes go to iceray.ray's film (films/chart/tracefilm.h)
      b_.events.push_back({Kind::Hit, 0, px, py});
      break;
    case ChartMark::None:
      break;
  }
}

void ChartRecorder::unwrittenRayFinished(IcerayState& s, const ChartPointEstimate& e) {
  if (s.viewst.postscript()) {
    // A negative areaFits_ means not asked yet; the answer is then kept for the later rays.
    if (areaFits_ < 0) areaFits_ = areaFitsPage(s) ? 1 : 0;
    if (isPageDot(s, e, s.rayst.av3, areaFits_ != 0)) b_.unwrittenDots += 1;
    return;
  }
  rayFinished(s, projectDirection(s, s.rayst.av3));
}

}  // namespace iceray
