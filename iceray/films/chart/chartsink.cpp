/*
 * Carries out a ray's events at once on the console and the graphics screen. For a drawn ray the
 * order is drawsRay, drawEvent at its faces, then rayDrawn, which completes the picture and moves
 * kdraw on, the counter drawsRay tests for the next ray.
 */
#include "iceray/films/chart/chartsink.h"

#include "iceray/films/chart/raydraw.h"
#include "iceray/films/chart/skyplot.h"

namespace iceray {

void ChartSink::progress(std::int32_t loop1) {
  if (!p_.d.quiet) p_.io.writeFree(textio::kConsole, {loop1});
}

void ChartSink::penColour(std::int32_t colour) { p_.g.pencolor(colour); }

void ChartSink::message(WalkMessage m) {
  p_.io.writeFree(textio::kConsole, {m == WalkMessage::FirstCut ? "Main-Firstcut" : "Main - no intersection"});
}

// The drawings follow the list nrdraw in order: drawing kdraw waits for ray nrdraw(kdraw).
bool ChartSink::drawsRay(const IcerayState& s) {
  const auto& dr = p_.s.drawst;
  return !p_.postscript() && dr.idraw == 1 && dr.kdraw <= kDrawings && s.crystst.loop1 == dr.nrdraw[dr.kdraw - 1];
}

void ChartSink::drawEvent(const IcerayState&, std::int16_t face, std::int32_t op) { raydraw(p_, face, op); }

bool ChartSink::rayDrawn(const IcerayState& s) {
  raydraw(p_, s.tracest.neb, 2);
  auto& dr = p_.s.drawst;
  // At the last drawing kdraw stays put, and false tells the caller to end the run.
  if (dr.kdraw < kDrawings) {
    dr.kdraw += 1;
    return true;
  }
  return false;
}

}  // namespace iceray
