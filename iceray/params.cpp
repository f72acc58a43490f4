// Reading and checking iceray.par.
#include "iceray/params.h"

#include <charconv>
#include <cmath>
#include <span>
#include <string>

namespace iceray {

using textio::Format;
using textio::InItem;

namespace {

std::string shortest(float v) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

float weightSum(const Driver& d) {
  float wsum = 0.0f;
  for (float w : d.wclass) wsum = wsum + w;
  return wsum;
}

[[noreturn]] void badParameter(Program& p, std::int64_t line, const std::string& what) {
  std::string msg = " iceray.par line ";
  msg.append(std::to_string(line)).append(": ").append(what);
  p.io.writeFree(textio::kConsole, {std::string_view(msg)});
  p.io.flush();
  throw textio::ProgramExit{1};
}

}  // namespace

void readParameters(Program& p) {
  auto& io = p.io;
  auto& s = p.s;
  auto& d = p.d;
  static const Format skipThenA("(/,A)");
  static const Format aThenSkip5("(A,/,/,/,/,/)");
  static const Format skip3("(/,/)");
  static const Format skip2("(/)");
  const int u = kParUnit;

  io.open(u, "iceray.par", textio::OpenMode::Existing);
  // Each read names what it takes: a read error then says which line and which parameter.
  io.read(u, skipThenA, {d.title1}, "first title");
  io.read(u, aThenSkip5, {d.title2}, "second title and the labels after it");
  io.readFree(u, {std::span<float>(d.wclass)}, "class weights");
  p.d.parLines.wclass = io.recordsRead(u);
  io.readFree(u, {std::span<float>(s.shapes.hclass)}, "crystal ratios");
  p.d.parLines.hclass = io.recordsRead(u);
  io.readFree(u, {std::span<float>(d.ang1)}, "orientation angles ang1");
  io.readFree(u, {std::span<float>(d.ang2)}, "orientation angles ang2");
  io.readFree(u, {std::span<float>(s.shapes.hvar1)}, "end ratios hvar1");
  p.d.parLines.hvar1 = io.recordsRead(u);
  io.readFree(u, {std::span<float>(s.shapes.hvar3)}, "end ratios hvar3");
  p.d.parLines.hvar3 = io.recordsRead(u);
  io.read(u, skip3, {}, "labels before tau");
  io.readFree(u, {d.tau}, "optical thickness tau");
  io.readFree(u, {s.rayst.sunel}, "solar elevation");
  io.readFree(u, {d.nray}, "number of rays");
  io.read(u, skip2, {}, "labels before the projection");
  io.readFree(u, {s.projst.iproj}, "projection");
  io.readFree(u, {s.viewst.umax, s.viewst.umin, s.viewst.vmax, s.viewst.vmin}, "viewing area");
  io.readFree(u, {s.projst.velev, s.projst.vazim, s.projst.vroll}, "view angles");
  io.read(u, skip2, {}, "labels before the colours");
  io.readFree(u, {s.screen.ifgcol}, "foreground colour");
  io.readFree(u, {s.screen.ibgcol}, "background colour");
  io.readFree(u, {s.screen.icolmod}, "colour mode");
  io.read(u, skip2, {}, "labels before horizon/grid");
  io.readFree(u, {s.viewst.ihoriz, s.viewst.igrid}, "horizon/grid");
  io.readFree(u, {s.viewst.ips}, "PostScript flag");
  io.readFree(u, {s.drawst.idraw}, "drawing flag");
  io.readFree(u, {std::span<std::int32_t>(s.drawst.nrdraw)}, "ray numbers to draw");
  io.close(u);
}

void checkParameters(Program& p) {
  const auto& d = p.d;
  const auto& sh = p.s.shapes;
  if (weightSum(d) == 0.0f) badParameter(p, p.d.parLines.wclass, "the class weights sum to zero");
  // The end parts of composite crystals taper to 1 - 1.2316/ratio: at or below 1.2316 the outer
  // face collapses to a point or turns inside out.
  constexpr float kMinEndRatio = 1.2316f;
  auto require = [&](bool ok, std::int64_t line, const char* what, const char* name, int k, float value,
                     const char* bound) {
    if (ok) return;
    std::string m = what;
    m.append(" ").append(name).append("(").append(std::to_string(k)).append(") = ").append(shortest(value));
    m.append(" of a drawable class must be above ").append(bound);
    badParameter(p, line, m);
  };
  for (int k = 1; k <= 11; ++k) {
    if (!(d.wclass[k - 1] > 0.0f)) continue;
    require(sh.hclass[k - 1] > 0.0f, p.d.parLines.hclass, "ratio", "hclass", k, sh.hclass[k - 1], "0");
    if (k >= 8) {
      require(sh.hvar1[k - 1] > kMinEndRatio, p.d.parLines.hvar1, "end ratio", "hvar1", k, sh.hvar1[k - 1], "1.2316");
      require(sh.hvar3[k - 1] > kMinEndRatio, p.d.parLines.hvar3, "end ratio", "hvar3", k, sh.hvar3[k - 1], "1.2316");
    }
  }
}

void deriveParameters(Program& p) {
  auto& d = p.d;
  if (p.s.viewst.ips == 1) p.s.drawst.idraw = 0;
  const float wsum = weightSum(d);
  for (float& w : d.wclass) w = w / wsum;
  const std::size_t L = d.title1.trimmedLength();
  std::string t(d.title1.view().substr(0, L));
  t += ' ';
  t += d.title2.view();
  d.title = t;
}

void buildCumulativeWeights(Program& p) {
  auto& d = p.d;
  d.cumw[0] = d.wclass[0];
  for (int k = 1; k < 11; ++k) d.cumw[k] = d.cumw[k - 1] + d.wclass[k];
}

}  // namespace iceray
