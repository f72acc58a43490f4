// Reading and checking iceray.par.
#include "iceray/params.h"

#include <charconv>
#include <cmath>
#include <span>
#include <string>
#include <tuple>

#include "iceray/crystal/crystalclass.h"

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
  std::string msg = " " + p.d.parLines.file + " line ";
  msg.append(std::to_string(line)).append(": ").append(what);
  // One record, however long (free-form output would break it at column 79).
  static const Format oneRecord("(1X,A)");
  p.io.write(textio::kConsole, oneRecord, {std::string_view(msg)});
  // The program ends here: end the message's line, so that what follows starts on a line of its own.
  p.io.writeRecord(textio::kConsole, "");
  p.io.flush();
  if (!p.consoleIsTerminal) p.io.note(std::string_view(msg).substr(1), false);
  throw textio::ProgramExit{1};
}

}  // namespace

void readParameters(Program& p, const std::string& file) {
  auto& io = p.io;
  auto& s = p.s;
  auto& d = p.d;
  static const Format skipThenA("(/,A)");
  static const Format aThenSkip5("(A,/,/,/,/,/)");
  static const Format skip3("(/,/)");
  static const Format skip2("(/)");
  const int u = kParUnit;

  p.d.parLines.file = file;
  io.open(u, file, textio::OpenMode::Existing);
  // Each read names what it takes: a read error then says which line and which parameter.
  io.read(u, skipThenA, {d.title1}, "first title");
  io.read(u, aThenSkip5, {d.title2}, "second title and the labels after it");
  io.readFree(u, {std::span<float>(d.wclass)}, "class weights");
  p.d.parLines.wclass = io.recordsRead(u);
  io.readFree(u, {std::span<float>(s.shapes.hclass)}, "crystal ratios");
  p.d.parLines.hclass = io.recordsRead(u);
  io.readFree(u, {std::span<float>(d.ang1)}, "orientation angles ang1");
  p.d.parLines.ang1 = io.recordsRead(u);
  io.readFree(u, {std::span<float>(d.ang2)}, "orientation angles ang2");
  p.d.parLines.ang2 = io.recordsRead(u);
  io.readFree(u, {std::span<float>(s.shapes.hvar1)}, "end ratios hvar1");
  p.d.parLines.hvar1 = io.recordsRead(u);
  io.readFree(u, {std::span<float>(s.shapes.hvar3)}, "end ratios hvar3");
  p.d.parLines.hvar3 = io.recordsRead(u);
  io.read(u, skip3, {}, "labels before tau");
  io.readFree(u, {d.tau}, "optical thickness tau");
  p.d.parLines.tau = io.recordsRead(u);
  io.readFree(u, {s.rayst.sunel}, "solar elevation");
  p.d.parLines.sunel = io.recordsRead(u);
  io.readFree(u, {d.nray}, "number of rays");
  p.d.parLines.nray = io.recordsRead(u);
  io.read(u, skip2, {}, "labels before the projection");
  io.readFree(u, {s.projst.iproj}, "projection");
  io.readFree(u, {s.viewst.umax, s.viewst.umin, s.viewst.vmax, s.viewst.vmin}, "viewing area");
  p.d.parLines.bounds = io.recordsRead(u);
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
  const auto& v = p.s.viewst;
  const auto& lines = p.d.parLines;
  auto value = [](const char* name, int k, float x) {
    std::string m = name;
    if (k > 0) m.append("(").append(std::to_string(k)).append(")");
    return m.append(" = ").append(shortest(x));
  };

  // Weights: any non-negative scale whose sum is a finite divisor.
  double wsum = 0.0;
  for (int k = 1; k <= 11; ++k) {
    if (d.wclass[k - 1] < 0.0f) badParameter(p, lines.wclass, "weight " + value("wclass", k, d.wclass[k - 1]) + " must not be negative");
    wsum += d.wclass[k - 1];
  }
  if (wsum == 0.0) badParameter(p, lines.wclass, "the class weights sum to zero");
  // Below the largest real by a margin for the rounding of the single-precision sum.
  if (wsum > 1.0E38) badParameter(p, lines.wclass, "the class weights sum to more than 1e+38");

  // The end parts of composite crystals taper to endTaper(ratio): at or below kMinEndRatio the
  // outer face collapses to a point or turns inside out.
  // A needle of ratio r is hit by about r of the entry attempts, so below 0.001 a ray needs
  // thousands of attempts per crystal; the middle part of a composite crystal is entered through
  // its sides only, so above 100 (seen face on) the same holds for it. A plate thinner than a
  // millionth of its width is below the precision of the face tests.
  // With its axis standing (class 9) a composite crystal turns the outer face of one end from the
  // sun, and that end is entered through its sides only: past 1000 a ray takes milliseconds of
  // refused entries (15 ms at 1e5, against 0.3 ms at 1000), and near 1e6 the run is given up.
  constexpr float kMinRatio = 1.0E-3f, kMaxMiddleRatio = 1.0E2f, kMaxRatio = 1.0E6f;
  constexpr float kMaxStandingEndRatio = 1.0E3f;
  // Tilts and spreads beyond ten turns mean nothing more than ten turns do.
  constexpr float kMaxAngle = 3600.0f;
  auto require = [&](bool ok, std::int64_t line, const char* what, const char* name, int k, float x,
                     const char* bound) {
    if (ok) return;
    std::string m = what;
    m.append(" ").append(value(name, k, x)).append(" of a drawable class must be ").append(bound);
    badParameter(p, line, m);
  };
  const std::string aboveMinEnd = "above " + shortest(kMinEndRatio);
  for (int k = 1; k <= 11; ++k) {
    if (!(d.wclass[k - 1] > 0.0f)) continue;
    const float hc = sh.hclass[k - 1];
    require(hc > 0.0f, lines.hclass, "ratio", "hclass", k, hc, "above 0");
    require(hc >= kMinRatio, lines.hclass, "ratio", "hclass", k, hc,
            "at least 0.001: a needle that thin is almost never entered");
    if (k >= 8) {
      require(hc <= kMaxMiddleRatio, lines.hclass, "ratio", "hclass", k, hc,
              "at most 100: a middle part that thin is almost never entered");
      for (const auto& [end, name, line] : {std::tuple{sh.hvar1[k - 1], "hvar1", lines.hvar1},
                                            std::tuple{sh.hvar3[k - 1], "hvar3", lines.hvar3}}) {
        require(end > kMinEndRatio, line, "end ratio", name, k, end, aboveMinEnd.c_str());
        if (k == 9)
          require(end <= kMaxStandingEndRatio, line, "end ratio", name, k, end,
                  "at most 1000: an end that thin, turned from the sun, is almost never entered");
        require(end <= kMaxRatio, line, "end ratio", name, k, end,
                "at most 1e+06: thinner is below the precision of the face tests");
      }
    } else {
      require(hc <= kMaxRatio, lines.hclass, "ratio", "hclass", k, hc,
              "at most 1e+06: a thinner plate is below the precision of the face tests");
    }
    require(std::fabs(d.ang1[k - 1]) <= kMaxAngle, lines.ang1, "angle", "ang1", k, d.ang1[k - 1],
            "within -3600 ... 3600 degrees");
    require(std::fabs(d.ang2[k - 1]) <= kMaxAngle, lines.ang2, "angle", "ang2", k, d.ang2[k - 1],
            "within -3600 ... 3600 degrees");
  }

  if (!(d.tau >= -199.0f))
    badParameter(p, lines.tau, value("tau", 0, d.tau) + " must be at least -199: every crystal a ray meets adds a " +
                                   "face event, and a ray is abandoned at 199");
  const float sunel = p.s.rayst.sunel;
  if (!(sunel >= -90.0f && sunel <= 90.0f))
    badParameter(p, lines.sunel, "solar elevation " + value("sunel", 0, sunel) + " must lie within -90 ... 90 degrees");
  if (d.nray < 0) badParameter(p, lines.nray, "number of rays nray = " + std::to_string(d.nray) + " must not be negative");

  // The viewing area: vmax sets the scale (it is a divisor, and the page width in PostScript mode
  // is 270/190 of it); points are marked only inside the bounds.
  if (!(v.vmax >= 1.0E-30f && v.vmax <= 1.0E30f))
    badParameter(p, lines.bounds, "upper bound " + value("vmax", 0, v.vmax) + " must lie within 1e-30 ... 1e+30: it sets the scale");
  if (!(v.vmin < v.vmax))
    badParameter(p, lines.bounds, "lower bound " + value("vmin", 0, v.vmin) + " must be below the upper bound " +
                                      value("vmax", 0, v.vmax) + ": no point could be marked");
  if (v.ips != 1 && !(v.umin < v.umax))
    badParameter(p, lines.bounds, "left bound " + value("umin", 0, v.umin) + " must be below the right bound " +
                                      value("umax", 0, v.umax) + ": no point could be marked");
}

void deriveParameters(Program& p) {
  auto& d = p.d;
  if (p.postscript()) p.s.drawst.idraw = 0;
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
