#include "iceray/films/chart/replay.h"

#include <algorithm>
#include <string_view>

#include "iceray/films/chart/postscript.h"
#include "iceray/films/chart/skyplot.h"

namespace iceray {

using Kind = BlockEvent::Kind;

// The sequential loop decides at a ray's start whether it is drawn (drawing kdraw waits for ray
// nrdraw(kdraw)) and starts its drawing with no points; the replay decides at the ray's first
// drawing event, when the drawings before it are done.
bool ChartReplay::startDrawnRay(std::int32_t loop1) {
  if (loop1 != drawLoop1_) {
    drawLoop1_ = loop1;
    p_.s.crystst.loop1 = loop1;
    drawn_ = sink_.drawsRay(p_.s);
    if (drawn_) p_.s.drawst.ile = 0;
  }
  return drawn_;
}

bool ChartReplay::replay(ChartBlock& buf) {
  auto& s = p_.s;
  for (std::size_t i = 0; !p_.chartless() && i < buf.postscript.size(); i += kPostscriptPointLength)
    p_.io.writeRecord(kPsUnit, std::string_view(buf.postscript.data() + i, kPostscriptPointLength));
  p_.d.pointsMarked += static_cast<std::int64_t>(buf.postscript.size() / kPostscriptPointLength) + buf.unwrittenDots;

  for (const BlockEvent& e : buf.events) {
    switch (e.kind) {
      case Kind::Pen:
        sink_.penColour(e.value);
        break;
      case Kind::Point:
        markChartPoint(p_, ChartMark::ScreenDot, e.x, e.y);
        break;
      case Kind::Progress:
        sink_.progress(e.value);
        break;
      case Kind::FirstCut:
        sink_.message(WalkMessage::FirstCut);
        break;
      case Kind::NoIntersection:
        sink_.message(WalkMessage::NoIntersection);
        break;
      case Kind::Hit:
        markChartPoint(p_, ChartMark::AnalysisHit, e.x, e.y);
        break;
      case Kind::Draw: {
        const DrawRecord& r = buf.draws[static_cast<std::size_t>(e.value)];
        if (!startDrawnRay(r.loop1)) break;
        s.crystst.Tri = r.Tri;
        s.crystst.ktyp = r.ktyp;
        s.viewst.imult = r.imult;
        std::copy(r.hitp, r.hitp + 3, s.rayst.hitp);
        if (r.op == 0) std::copy(&r.eck[0][0], &r.eck[0][0] + 36, &s.geom.eck[0][0]);
        sink_.drawEvent(s, r.face, r.op);
        break;
      }
      case Kind::DrawEnd:
        if (startDrawnRay(e.value) && !sink_.rayDrawn(s)) return false;
        break;
    }
  }

  return true;
}

}  // namespace iceray
