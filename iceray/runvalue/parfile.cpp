// Reading and checking iceray.par.
#include "iceray/runvalue/parfile.h"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "iceray/crystal/crystalclass.h"
#include "platform/elementary.h"

namespace iceray {

using textio::Format;
using textio::InItem;

namespace {

std::string shortest(float v) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

float weightSum(const CrystalClasses& c) {
  float wsum = 0.0f;
  for (float w : c.wclass) wsum = wsum + w;
  return wsum;
}

[[noreturn]] void badParameter(textio::TextIO& io, const RunSpec& runSpec, std::int64_t line, const std::string& what,
                              bool alsoOnErrorOutput) {
  std::string msg = " " + runSpec.lines.file + " line ";
  msg.append(std::to_string(line)).append(": ").append(what);
  // One record, however long (free-form output would break it at column 79).
  static const Format oneRecord("(1X,A)");
  io.write(textio::kConsole, oneRecord, {std::string_view(msg)});
  // The program ends here: end the message's line, so that what follows starts on a line of its own.
  io.writeRecord(textio::kConsole, "");
  io.flush();
  if (alsoOnErrorOutput) io.note(std::string_view(msg).substr(1), false);
  throw textio::ProgramExit{1};
}

}  // namespace

void readParameters(textio::TextIO& io, RunSpec& runSpec, ParTitles& titles, const std::string& file) {
  auto& c = runSpec.crystals;
  auto& v = runSpec.view;
  auto& ch = runSpec.chart;
  auto& lines = runSpec.lines;
  static const Format skipThenA("(/,A)");
  static const Format aThenSkip5("(A,/,/,/,/,/)");
  static const Format skip3("(/,/)");
  static const Format skip2("(/)");
  const int u = kParUnit;

  lines.file = file;
  io.open(u, file, textio::OpenMode::Existing);
  // A free-form read, and the line it ended on (which the checks' messages name).
  const auto readLine = [&](std::initializer_list<textio::InItem> items, std::string_view what) {
    io.readFree(u, items, what);
    return io.recordsRead(u);
  };
  // Each read names what it takes: a read error then says which line and which parameter.
  io.read(u, skipThenA, {titles.title1}, "first title");
  io.read(u, aThenSkip5, {titles.title2}, "second title and the labels after it");
  lines.wclass = readLine({std::span<float>(c.wclass)}, "class weights");
  lines.hclass = readLine({std::span<float>(c.hclass)}, "crystal ratios");
  lines.ang1 = readLine({std::span<float>(c.ang1)}, "orientation angles ang1");
  lines.ang2 = readLine({std::span<float>(c.ang2)}, "orientation angles ang2");
  lines.hvar1 = readLine({std::span<float>(c.hvar1)}, "end ratios hvar1");
  lines.hvar3 = readLine({std::span<float>(c.hvar3)}, "end ratios hvar3");
  io.read(u, skip3, {}, "labels before tau");
  lines.tau = readLine({runSpec.scattering.tau}, "optical thickness tau");
  lines.sunel = readLine({runSpec.light.sunel}, "solar elevation");
  lines.nray = readLine({runSpec.nray}, "number of rays");
  io.read(u, skip2, {}, "labels before the projection");
  io.readFree(u, {v.iproj}, "projection");
  lines.bounds = readLine({v.umax, v.umin, v.vmax, v.vmin}, "viewing area");
  io.readFree(u, {v.velev, v.vazim, v.vroll}, "view angles");
  io.read(u, skip2, {}, "labels before the colours");
  io.readFree(u, {ch.ifgcol}, "foreground colour");
  io.readFree(u, {ch.ibgcol}, "background colour");
  io.readFree(u, {ch.icolmod}, "colour mode");
  io.read(u, skip2, {}, "labels before horizon/grid");
  io.readFree(u, {ch.ihoriz, ch.igrid}, "horizon/grid");
  io.readFree(u, {ch.ips}, "PostScript flag");
  io.readFree(u, {ch.idraw}, "drawing flag");
  io.readFree(u, {std::span<std::int32_t>(ch.nrdraw)}, "ray numbers to draw");
  io.close(u);
}

void checkParameters(textio::TextIO& io, const RunSpec& runSpec, bool alsoOnErrorOutput) {
  const auto& d = runSpec.crystals;
  const auto& sh = runSpec.crystals;
  const auto& v = runSpec.view;
  const auto& lines = runSpec.lines;
  auto badParameter = [&](std::int64_t line, const std::string& what) {
    iceray::badParameter(io, runSpec, line, what, alsoOnErrorOutput);
  };
  auto value = [](const char* name, int k, float x) {
    std::string m = name;
    if (k > 0) m.append("(").append(std::to_string(k)).append(")");
    return m.append(" = ").append(shortest(x));
  };

  // Weights: any non-negative scale whose sum is a finite divisor.
  double wsum = 0.0;
  for (int k = 1; k <= kClasses; ++k) {
    if (d.wclass[k - 1] < 0.0f) badParameter(lines.wclass, "weight " + value("wclass", k, d.wclass[k - 1]) + " must not be negative");
    wsum += d.wclass[k - 1];
  }
  if (wsum == 0.0) badParameter(lines.wclass, "the class weights sum to zero");
  // Below the largest real by a margin for the rounding of the single-precision sum.
  if (wsum > 1.0E38) badParameter(lines.wclass, "the class weights sum to more than 1e+38");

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
    badParameter(line, m);
  };
  const std::string aboveMinEnd = "above " + shortest(kMinEndRatio);
  for (int k = 1; k <= kClasses; ++k) {
    if (!(d.wclass[k - 1] > 0.0f)) continue;
    const float hc = sh.hclass[k - 1];
    require(hc > 0.0f, lines.hclass, "ratio", "hclass", k, hc, "above 0");
    require(hc >= kMinRatio, lines.hclass, "ratio", "hclass", k, hc,
            "at least 0.001: a needle that thin is almost never entered");
    if (k >= kFirstComposite) {
      require(hc <= kMaxMiddleRatio, lines.hclass, "ratio", "hclass", k, hc,
              "at most 100: a middle part that thin is almost never entered");
      for (const auto& [end, name, line] : {std::tuple{sh.hvar1[k - 1], "hvar1", lines.hvar1},
                                            std::tuple{sh.hvar3[k - 1], "hvar3", lines.hvar3}}) {
        require(end > kMinEndRatio, line, "end ratio", name, k, end, aboveMinEnd.c_str());
        if (lawOfClass(k) == ClassLaw::AxisNearVertical)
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

  if (!(runSpec.scattering.tau >= -199.0f))
    badParameter(lines.tau, value("tau", 0, runSpec.scattering.tau) + " must be at least -199: every crystal a ray meets adds a " +
                                   "face event, and a ray is abandoned at 199");
  const float sunel = runSpec.light.sunel;
  if (!(sunel >= -90.0f && sunel <= 90.0f))
    badParameter(lines.sunel, "solar elevation " + value("sunel", 0, sunel) + " must lie within -90 ... 90 degrees");
  if (runSpec.nray < 0) badParameter(lines.nray, "number of rays nray = " + std::to_string(runSpec.nray) + " must not be negative");

  // The viewing area: vmax sets the scale (it is a divisor, and the page width in PostScript mode
  // is 270/190 of it); points are marked only inside the bounds.
  if (!(v.vmax >= 1.0E-30f && v.vmax <= 1.0E30f))
    badParameter(lines.bounds, "upper bound " + value("vmax", 0, v.vmax) + " must lie within 1e-30 ... 1e+30: it sets the scale");
  if (!(v.vmin < v.vmax))
    badParameter(lines.bounds, "lower bound " + value("vmin", 0, v.vmin) + " must be below the upper bound " +
                                      value("vmax", 0, v.vmax) + ": no point could be marked");
  if (!runSpec.chart.postscript() && !(v.umin < v.umax))
    badParameter(lines.bounds, "left bound " + value("umin", 0, v.umin) + " must be below the right bound " +
                                      value("umax", 0, v.umax) + ": no point could be marked");
}

void deriveParameters(RunSpec& runSpec) {
  auto& c = runSpec.crystals;
  if (runSpec.chart.postscript()) runSpec.chart.idraw = 0;
  const float wsum = weightSum(c);
  for (float& w : c.wclass) w = w / wsum;
}

std::string runTitle(const ParTitles& titles) {
  const std::size_t L = titles.title1.trimmedLength();
  std::string t(titles.title1.view().substr(0, L));
  t += ' ';
  t += titles.title2.view();
  return t;
}

void buildCumulativeWeights(CrystalClasses& c) {
  c.cumw[0] = c.wclass[0];
  for (int k = 1; k < kClasses; ++k) c.cumw[k] = c.cumw[k - 1] + c.wclass[k];
}

namespace {

// Sun direction and the angles of the central sun ray, and the solar-disk table.
void setSun(Light& l) {
  using platform::facos;
  using platform::fatan2;
  using platform::fcos;
  using platform::fsin;
  using platform::fsqrt;
  l.sun[0] = 0.0f;
  l.sun[1] = l.cosel;
  l.sun[2] = -l.sinel;
  // The angles of the central sun ray are the same for every ray.
  l.sunPhi = fatan2(l.sun[1], l.sun[0]);
  l.sunTheta = -facos(l.sun[2]);
  l.sunCosTheta = fcos(l.sunTheta);
  l.sunSinTheta = fsin(l.sunTheta);
  l.sunCosPhi = fcos(l.sunPhi);
  l.sunSinPhi = fsin(l.sunPhi);
  constexpr int kSteps = static_cast<int>(sizeof l.sunDisk / sizeof l.sunDisk[0]);
  for (int k = 1; k < kSteps; ++k) {
    const float delta = l.rsun * fsqrt(static_cast<float>(k) / static_cast<float>(platform::Random::kSteps));
    l.sunDisk[k] = {fsin(delta), fcos(delta)};
  }
}

}  // namespace

void deriveTracing(RunSpec& runSpec) {
  auto& l = runSpec.light;
  l.sinel = platform::fsin(l.sunel / runSpec.consts.raddeg);
  l.cosel = platform::fcos(l.sunel / runSpec.consts.raddeg);
  setSun(l);
  buildCumulativeWeights(runSpec.crystals);
}

RunSpec readRunSpec(textio::TextIO& io, const std::string& file, std::optional<std::int32_t> rays, ParTitles& titles,
                    bool alsoOnErrorOutput) {
  RunSpec runSpec;
  runSpec.consts = startConstants(runSpec.light.rnwave[0]);
  runSpec.light.rsun = runSpec.consts.pi / 720.0f;
  readParameters(io, runSpec, titles, file);
  if (rays) runSpec.nray = *rays;
  checkParameters(io, runSpec, alsoOnErrorOutput);
  deriveParameters(runSpec);
  const textio::Text<200> title(runTitle(titles));
  runSpec.title = std::string(title.view().substr(0, title.trimmedLength()));
  deriveTracing(runSpec);
  return runSpec;
}

}  // namespace iceray
