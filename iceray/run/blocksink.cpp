#include "iceray/run/blocksink.h"

#include <algorithm>
#include <span>

#include "iceray/display/postscript.h"
#include "iceray/display/skyplot.h"
#include "iceray/display/viewarea.h"
#include "iceray/raywavelength.h"

namespace iceray::run {

using Kind = BlockEvent::Kind;

void BlockSink::progress(std::int32_t loop1) { buf_.events.push_back({Kind::Progress, loop1}); }

void BlockSink::penColour(std::int32_t colour) { buf_.events.push_back({Kind::Pen, colour}); }

void BlockSink::message(WalkMessage m) {
  buf_.events.push_back({m == WalkMessage::FirstCut ? Kind::FirstCut : Kind::NoIntersection});
}

bool BlockSink::drawsRay(const IcerayState& s) {
  const auto& dr = s.drawst;
  if (s.viewst.postscript() || dr.idraw != 1) return false;
  return std::find(std::begin(dr.nrdraw), std::end(dr.nrdraw), s.crystst.loop1) != std::end(dr.nrdraw);
}

void BlockSink::drawEvent(const IcerayState& s, std::int16_t face, std::int32_t op) {
  DrawRecord r;
  r.loop1 = s.crystst.loop1;
  r.op = op;
  r.face = face;
  r.Tri = s.crystst.Tri;
  r.ktyp = s.crystst.ktyp;
  r.imult = s.viewst.imult;
  std::copy(s.rayst.hitp, s.rayst.hitp + 3, r.hitp);
  if (op == 0) std::copy(&s.geom.eck[0][0], &s.geom.eck[0][0] + 36, &r.eck[0][0]);
  buf_.events.push_back({Kind::Draw, static_cast<std::int32_t>(buf_.draws.size())});
  buf_.draws.push_back(r);
}

bool BlockSink::rayDrawn(const IcerayState& s) {
  buf_.events.push_back({Kind::DrawEnd, s.crystst.loop1});
  return true;
}

void BlockSink::rayFinished(IcerayState& s) {
  float px, py;
  const bool projected = projectDirection(s, s.rayst.av3);
  if (films_ != nullptr) films_->take({s, projected}, buf_.films);
  if (!projected || !chartPosition(s, px, py)) return;
  if (s.viewst.postscript()) {
    const std::size_t n = buf_.postscript.size();
    buf_.postscript.resize(n + kPostscriptPointLength);
    const char mark = s.specst.spectral != 0 ? bandMark(bandOf(s.specst.nm)) : 'M';
    formatPostscriptPoint(px, py, std::span<char, kPostscriptPointLength>(buf_.postscript.data() + n, kPostscriptPointLength), mark);
  } else if (!s.viewst.recording()) {
    buf_.events.push_back({Kind::Point, 0, px, py});
  } else if (inAnalysisWindow(s.viewst, px, py)) {
    const std::int32_t n = s.tracest.itrace > 0 ? s.tracest.itrace : 0;
    buf_.events.push_back({Kind::Hit, static_cast<std::int32_t>(buf_.hits.size())});
    buf_.hits.push_back({s.crystst.loop1, px, py, static_cast<std::int32_t>(buf_.codes.size()), n});
    buf_.codes.insert(buf_.codes.end(), s.tracest.trace, s.tracest.trace + n);
  }
}

}  // namespace iceray::run
