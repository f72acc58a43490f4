// The parameter file's values as a scene, the scene's text, and back.
#include "iceray/scene/parscene.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "iceray/crystal/crystalclass.h"
#include "iceray/scene/scenerun.h"

namespace iceray::scene {

// Starts from the shortest text that identifies the float, tests it the way a reader taking
// doubles would see it, and falls back to more digits only when that test fails.
std::string floatText(float v) {
  // Both special cases must return before the steps below: a NaN compares unequal to everything,
  // and "inf" has neither a point nor an e, so it would gain a ".0".
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // The shortest form of a float or a double is far below 64 characters, so the conversions cannot
  // run out of room and their error code is not read.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, res.ptr);
  // The shortest float text is only guaranteed to come back when parsed straight to float. Going
  // through double rounds twice, and the second rounding can land on a neighbouring float.
  double back = 0.0;
  std::from_chars(s.data(), s.data() + s.size(), back);
  if (static_cast<float>(back) != v) {  // a double rounding: write the float's exact double
    res = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v));
    s.assign(buf, res.ptr);
  }
  // The value 3 prints as "3" and becomes "3.0"; "0.25" and "1e+10" already read as floats and
  // stay as they are.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

namespace {

// Checks the byte structure: the lead byte's high bits give the sequence length n, and the n - 1
// bytes after it must have the form 10xxxxxx. For C3 A9, C3 >> 5 is 6, so n is 2, and A9 >> 6 is
// 2, so it passes. An empty text is valid.
bool validUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // n is 0 for a byte that cannot start a sequence, such as a stray continuation byte. The
    // length test comes before the inner loop so that a sequence cut off at the end is not read
    // past the text.
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    i += n;
  }
  return true;
}

// A TOML basic string.
std::string quoted(std::string_view s) {
  // Bytes from 0x80 up are copied unchanged below, so the text has to be checked before any of it
  // is written.
  if (!validUtf8(s)) throw std::invalid_argument("the title is not UTF-8 text");
  std::string q = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      q += '\\';
      q += c;
    } else if (c == '\t') {
      q += "\\t";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(static_cast<unsigned char>(c)));
      q += buf;
    } else {
      q += c;
    }
  }
  return q + "\"";
}

}  // namespace

Scene sceneOfParameters(const RunSpec& runSpec, const ParTitles& titles) {
  const CrystalClasses& c = runSpec.crystals;
  Scene sc;
  sc.title1 = std::string(titles.title1.trimmed());
  sc.title2 = std::string(titles.title2.trimmed());
  sc.rays = runSpec.nray;
  sc.sunElevation = runSpec.light.sunel;
  sc.tau = runSpec.scattering.tau;
  for (int k = 1; k <= kClasses; ++k) {
    // Written as a negated comparison so that a NaN weight is skipped too. A skipped class loses
    // its shape and angles; applyScene gives such a class weight 0 and fixed filler values.
    if (!(c.wclass[k - 1] > 0.0f)) continue;
    Population pop;
    pop.weight = c.wclass[k - 1];
    // Filled by position, so the order must follow the members of ClassPreset.
    pop.classPreset = ClassPreset{k, c.hclass[k - 1], c.ang1[k - 1], c.ang2[k - 1], c.hvar1[k - 1], c.hvar3[k - 1]};
    sc.populations.push_back(pop);
  }
  const iceray::View& v = runSpec.view;
  sc.view.projection = v.iproj == 0 ? "gnomonic" : "equidistant";
  sc.view.elevation = v.velev;
  sc.view.azimuth = v.vazim;
  sc.view.roll = v.vroll;
  // The larger bound comes first in each pair; printScene and applyScene rely on this same order.
  sc.chart.area = std::array<float, 4>{v.umax, v.umin, v.vmax, v.vmin};
  const ChartSpec& ch = runSpec.chart;
  sc.chart.ifgcol = ch.ifgcol;
  sc.chart.ibgcol = ch.ibgcol;
  sc.chart.icolmod = ch.icolmod;
  sc.chart.ihoriz = ch.ihoriz;
  sc.chart.igrid = ch.igrid;
  sc.chart.ips = ch.ips;
  sc.chart.idraw = ch.idraw;
  for (int i = 0; i < kDrawings; ++i) sc.chart.nrdraw[i] = ch.nrdraw[i];
  return sc;
}

// Builds the text line by line in t. Seed, sun diameter, light, name and paths are written only
// when they differ from the scene's defaults, which keeps a plain parameter file's scene short.
std::string printScene(const Scene& sc, const std::string& source) {
  std::string t;
  auto line = [&](const std::string& l) { t.append(l).append("\n"); };
  line("# The scene of " + source + " (iceray --print-scene): iceray --scene runs it as the parameter file.");
  line("title = [" + quoted(sc.title1) + ", " + quoted(sc.title2) + "]");
  line("rays = " + std::to_string(sc.rays));
  if (sc.seed != 0) line("seed = " + std::to_string(sc.seed));
  line("");
  line("[sun]");
  line("elevation = " + floatText(sc.sunElevation) + "    # degrees");
  if (sc.sunDiameter != 0.5f) line("diameter = " + floatText(sc.sunDiameter));
  // The blank line and the table heading are part of the same string as the key, so a default
  // light leaves no empty [light] table behind.
  if (sc.light.kind == Light::Kind::Index) line("\n[light]\nindex = " + floatText(sc.light.index));
  if (sc.light.kind == Light::Kind::Solar) line("\n[light]\nspectrum = \"solar\"");
  line("");
  line("[scattering]");
  const float crystals = -sc.tau;
  // A whole count reads better as crystals: tau -2 prints "crystals = 2" and tau 0 prints
  // "crystals = 0". A tau of -1.5 or 0.3 has no such form and is printed as tau.
  if (sc.tau <= 0.0f && std::nearbyint(crystals) == crystals) {
    line("crystals = " + std::to_string(static_cast<int>(crystals)) + "    # crystals each ray meets");
  } else {
    line("tau = " + floatText(sc.tau) + (sc.tau > 0.0f ? "    # a layer of that optical thickness" : "    # minus the crystals each ray meets"));
  }
  for (const Population& pop : sc.populations) {
    if (!pop.classPreset) throw std::invalid_argument("only class presets are printed");
    const ClassPreset& c = *pop.classPreset;
    line("");
    line("[[population]]");
    if (!pop.name.empty()) line("name = " + quoted(pop.name));
    if (!pop.paths.empty()) {
      std::string list;
      for (const std::string& q : pop.paths) list += (list.empty() ? "" : ", ") + quoted(q);
      line("paths = [" + list + "]    # only these paths of its crystals in the images");
    }
    line("preset = \"class\"");
    line("class = " + std::to_string(c.cls));
    line("weight = " + floatText(pop.weight));
    line("ratio = " + floatText(c.ratio));
    line("ang1 = " + floatText(c.ang1));
    line("ang2 = " + floatText(c.ang2));
    // Only the composite classes, 8 to 11, get their end ratios printed.
    if (c.cls >= 8) {
      line("hvar1 = " + floatText(c.hvar1));
      line("hvar3 = " + floatText(c.hvar3));
    }
  }
  line("");
  line("[view]");
  if (sc.view.projection) line("projection = " + quoted(*sc.view.projection));
  if (sc.view.elevation) line("elevation = " + floatText(*sc.view.elevation) + "    # degrees: tilt, pan and roll of the view");
  line("azimuth = " + floatText(sc.view.azimuth));
  line("roll = " + floatText(sc.view.roll));
  if (sc.view.field) line("field = " + floatText(*sc.view.field));
  line("");
  line("[chart]                       # the parameter file's chart, screen and analysis, with its codes");
  if (sc.chart.area) {
    const auto& a = *sc.chart.area;
    line("area = [" + floatText(a[0]) + ", " + floatText(a[1]) + ", " + floatText(a[2]) + ", " + floatText(a[3]) +
         "]    # umax umin vmax vmin");
  }
  const Chart& ch = sc.chart;
  line("foreground = " + std::to_string(ch.ifgcol) + "    # 0 black, other white");
  line("background = " + std::to_string(ch.ibgcol) + "    # 0 black, 1 white, other light blue");
  line("colours = " + std::to_string(ch.icolmod) + "    # 1 by class, 2 three wavelengths, other one colour");
  line("horizon = " + std::to_string(ch.ihoriz));
  line("grid = " + std::to_string(ch.igrid));
  line("postscript = " + std::to_string(ch.ips) + "    # 1: iceray.ps, other: the screen");
  line("drawings = " + std::to_string(ch.idraw));
  std::string draw = "draw = [";
  for (int i = 0; i < 6; ++i) draw += (i ? ", " : "") + std::to_string(ch.nrdraw[i]);
  line(draw + "]");
  return t;
}

// An explicit area wins. Otherwise half the field becomes vmax: 180 degrees equidistant gives 90 /
// 90 = 1, and 90 degrees gnomonic gives tan 45 = 1; both make umax 4/3. The area is symmetric
// about the view's centre.
std::array<float, 4> chartArea(const Scene& sc) {
  if (sc.chart.area) return *sc.chart.area;
  const float field = sc.view.field.value_or(180.0f);
  const double half = field / 2.0;
  const float vmax = chartProjection(sc) == 0 ? static_cast<float>(std::tan(half * 3.14159265358979323846 / 180.0))
                                              : static_cast<float>(half / 90.0);
  const float umax = vmax * 4.0f / 3.0f;
  return {umax, -umax, vmax, -vmax};
}

// An unset projection compares unequal to the text, so it gives 1, as does every name other than
// gnomonic.
std::int32_t chartProjection(const Scene& sc) { return sc.view.projection == "gnomonic" ? 0 : 1; }

void applyScene(const Scene& sc, RunSpec& runSpec, ParTitles& titles, const std::string& name) {
  runSpec.lines.file = name;
  titles.title1 = sc.title1;
  titles.title2 = sc.title2;
  CrystalClasses& c = runSpec.crystals;
  // Every class is reset first, so that one without a population has weight 0 and nothing left
  // over from earlier contents of runSpec.
  for (int k = 1; k <= kClasses; ++k) {
    c.wclass[k - 1] = 0.0f;
    c.hclass[k - 1] = 1.0f;
    c.ang1[k - 1] = c.ang2[k - 1] = 0.0f;
    c.hvar1[k - 1] = c.hvar3[k - 1] = 2.0f;
  }
  for (const Population& pop : sc.populations) {
    if (!pop.classPreset) throw std::invalid_argument("applyScene: a population that is not a class preset");
    const ClassPreset& cp = *pop.classPreset;
    // The class number is used directly as a table index, so it must already be within 1 to 11. A
    // class has one slot: a second population of the same class would replace the first.
    const int k = cp.cls;
    c.wclass[k - 1] = pop.weight;
    c.hclass[k - 1] = cp.ratio;
    c.ang1[k - 1] = cp.ang1;
    c.ang2[k - 1] = cp.ang2;
    c.hvar1[k - 1] = cp.hvar1;
    c.hvar3[k - 1] = cp.hvar3;
  }
  runSpec.scattering.tau = sc.tau;
  runSpec.light.sunel = sc.sunElevation;
  runSpec.nray = sc.rays;
  iceray::View& v = runSpec.view;
  v.iproj = chartProjection(sc);
  const auto area = chartArea(sc);
  v.umax = area[0], v.umin = area[1], v.vmax = area[2], v.vmin = area[3];
  // Without an elevation of its own the view is centred at the sun's height.
  v.velev = sc.view.elevation.value_or(sc.sunElevation);
  v.vazim = sc.view.azimuth;
  v.vroll = sc.view.roll;
  ChartSpec& ch = runSpec.chart;
  ch.ifgcol = sc.chart.ifgcol;
  ch.ibgcol = sc.chart.ibgcol;
  ch.icolmod = sc.chart.icolmod;
  ch.ihoriz = sc.chart.ihoriz;
  ch.igrid = sc.chart.igrid;
  ch.ips = sc.chart.ips;
  ch.idraw = sc.chart.idraw;
  for (int i = 0; i < kDrawings; ++i) ch.nrdraw[i] = sc.chart.nrdraw[i];
  // Keeps the 16 bits of the seed while changing their sign range: 40000 becomes -25536.
  runSpec.iseed = static_cast<std::int16_t>(sc.seed);
}

// The order matters: the constants come first because the sun's radius needs pi, the scene's
// values next, then the ray count override, and the derived values last because they are computed
// from all of these.
RunSpec runSpecOfScene(const Scene& sc, const std::string& name, std::optional<std::int32_t> rays, ParTitles& titles) {
  RunSpec runSpec;
  runSpec.consts = startConstants(runSpec.light.rnwave[0]);
  runSpec.light.rsun = runSpec.consts.pi / 720.0f;
  // The scene's sun disc (the parameter file's is 0.5 degrees across: pi/720 in radius).
  if (sc.sunDiameter != 0.5f) runSpec.light.rsun = runSpec.consts.pi * (sc.sunDiameter / 0.5f) / 720.0f;
  if (sc.light.kind == Light::Kind::Index) runSpec.light.rindex = sc.light.index;
  std::unique_ptr<SceneCrystals> crystals = sceneCrystalsOf(sc);
  // applyScene throws on a population that is not a class preset, so when there are scene crystals
  // it is handed only the class part.
  applyScene(crystals ? classPart(sc) : sc, runSpec, titles, name);
  // The move empties the local pointer, so it has to follow the test of crystals above.
  runSpec.scene = std::move(crystals);
  // Must come after applyScene, which sets nray from the scene and would overwrite the override.
  if (rays) runSpec.nray = *rays;
  deriveParameters(runSpec);
  const textio::Text<200> title(runTitle(titles));
  runSpec.title = std::string(title.view().substr(0, title.trimmedLength()));
  deriveTracing(runSpec);
  return runSpec;
}

}  // namespace iceray::scene
