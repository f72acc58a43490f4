/*
 * Passes what the ray loop reports on to the console, the chart, the ray-path drawings and the
 * optional images. For a drawn ray the loop asks drawsRay first, sends its face events, and closes
 * with rayDrawn, which moves to the next drawing.
 */
#include "iceray/programsink.h"

#include "iceray/display/raydraw.h"
#include "iceray/display/skyplot.h"
#include "iceray/imagesink.h"
#include "iceray/raywavelength.h"
#include "iceray/stokesoutput.h"

namespace iceray {

void ProgramSink::progress(std::int32_t loop1) {
  if (!p_.quiet) p_.io.writeFree(textio::kConsole, {loop1});
}

void ProgramSink::penColour(std::int32_t colour) { p_.g.pencolor(colour); }

void ProgramSink::message(WalkMessage m) {
  p_.io.writeFree(textio::kConsole, {m == WalkMessage::FirstCut ? "Main-Firstcut" : "Main - no intersection"});
}

// The drawings follow the list nrdraw in order: drawing kdraw waits for ray nrdraw(kdraw).
bool ProgramSink::drawsRay(const IcerayState& s) {
  // kdraw counts from 1; its bound is tested before it indexes nrdraw.
  const auto& dr = p_.s.drawst;
  return !p_.postscript() && dr.idraw == 1 && dr.kdraw <= 6 && s.crystst.loop1 == dr.nrdraw[dr.kdraw - 1];
}

void ProgramSink::drawEvent(const IcerayState&, std::int16_t face, std::int32_t op) { raydraw(p_, face, op); }

// After the sixth drawing kdraw stays 6, and the false returned ends the ray loop.
bool ProgramSink::rayDrawn(const IcerayState& s) {
  raydraw(p_, s.tracest.neb, 2);
  auto& dr = p_.s.drawst;
  if (dr.kdraw < 6) {
    dr.kdraw += 1;
    return true;
  }
  return false;
}

void ProgramSink::rayFinished(IcerayState& s) {
  const bool projected = projectDirection(p_.s, s.rayst.av3);
  if (p_.image) p_.image->add(p_.s, projected);
  float px, py;
  if (projected && chartPosition(p_.s, px, py))
    markChartPoint(p_, px, py, p_.s.specst.spectral != 0 ? bandMark(bandOf(p_.s.specst.nm)) : 'M');
  // Left out of the recording run, which repeats the first run's rays and would add them twice.
  if (p_.stokes != nullptr && !s.viewst.recording()) p_.stokes->image.add(s);
}

}  // namespace iceray
