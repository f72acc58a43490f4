#include <algorithm>
#include <span>

#include "iceray/engine/wavelength.h"
#include "iceray/films/chart/chartblock.h"
#include "iceray/films/chart/postscript.h"
#include "iceray/films/chart/chartpoint.h"
#include "iceray/films/chart/viewarea.h"

namespace iceray {

using Kind = BlockEvent::Kind;

void ChartRecorder::message(WalkMessage m) {
  b_.events.push_back({m == WalkMessage::FirstCut ? Kind::FirstCut : Kind::NoIntersection});
}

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
  if (op == 0) std::copy(&s.geom.eck[0][0], &s.geom.eck[0][0] + 36, &r.eck[0][0]);
  b_.events.push_back({Kind::Draw, static_cast<std::int32_t>(b_.draws.size())});
  b_.draws.push_back(r);
}

void ChartRecorder::rayFinished(const IcerayState& s, bool projected) {
  float px, py;
  if (!projected || !chartPosition(s, px, py)) return;
  if (s.viewst.postscript()) {
    const std::size_t n = b_.postscript.size();
    b_.postscript.resize(n + kPostscriptPointLength);
    const char mark = s.specst.spectral != 0 ? bandMark(bandOf(s.specst.nm)) : 'M';
    formatPostscriptPoint(px, py, std::span<char, kPostscriptPointLength>(b_.postscript.data() + n, kPostscriptPointLength), mark);
  } else if (!s.viewst.recording()) {
    b_.events.push_back({Kind::Point, 0, px, py});
  } else if (inAnalysisWindow(s.viewst, px, py)) {
    const std::int32_t n = s.tracest.itrace > 0 ? s.tracest.itrace : 0;
    b_.events.push_back({Kind::Hit, static_cast<std::int32_t>(b_.hits.size())});
    b_.hits.push_back({s.crystst.loop1, px, py, static_cast<std::int32_t>(b_.codes.size()), n});
    b_.codes.insert(b_.codes.end(), s.tracest.trace, s.tracest.trace + n);
  }
}

}  // namespace iceray
