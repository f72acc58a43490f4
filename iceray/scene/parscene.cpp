// The parameter file's values as a scene, the scene's text, and back.
#include "iceray/scene/parscene.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace iceray::scene {

std::string floatText(float v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, res.ptr);
  double back = 0.0;
  std::from_chars(s.data(), s.data() + s.size(), back);
  if (static_cast<float>(back) != v) {  // a double rounding: write the float's exact double
    res = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v));
    s.assign(buf, res.ptr);
  }
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

namespace {

bool validUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    i += n;
  }
  return true;
}

// A TOML basic string.
std::string quoted(std::string_view s) {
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

Scene sceneOfParameters(const Program& p) {
  const auto& d = p.d;
  const auto& s = p.s;
  Scene sc;
  sc.title1 = std::string(d.title1.trimmed());
  sc.title2 = std::string(d.title2.trimmed());
  sc.rays = d.nray;
  sc.sunElevation = s.rayst.sunel;
  sc.tau = d.tau;
  for (int k = 1; k <= 11; ++k) {
    if (!(d.wclass[k - 1] > 0.0f)) continue;
    Population pop;
    pop.weight = d.wclass[k - 1];
    pop.classPreset = ClassPreset{k, s.shapes.hclass[k - 1], d.ang1[k - 1], d.ang2[k - 1], s.shapes.hvar1[k - 1],
                                  s.shapes.hvar3[k - 1]};
    sc.populations.push_back(pop);
  }
  sc.view.projection = s.projst.iproj == 0 ? "gnomonic" : "equidistant";
  sc.view.elevation = s.projst.velev;
  sc.view.azimuth = s.projst.vazim;
  sc.view.roll = s.projst.vroll;
  sc.chart.area = std::array<float, 4>{s.viewst.umax, s.viewst.umin, s.viewst.vmax, s.viewst.vmin};
  sc.chart.ifgcol = s.screen.ifgcol;
  sc.chart.ibgcol = s.screen.ibgcol;
  sc.chart.icolmod = s.screen.icolmod;
  sc.chart.ihoriz = s.viewst.ihoriz;
  sc.chart.igrid = s.viewst.igrid;
  sc.chart.ips = s.viewst.ips;
  sc.chart.idraw = s.drawst.idraw;
  for (int i = 0; i < 6; ++i) sc.chart.nrdraw[i] = s.drawst.nrdraw[i];
  return sc;
}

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
  if (sc.light.kind == Light::Kind::Index) line("\n[light]\nindex = " + floatText(sc.light.index));
  if (sc.light.kind == Light::Kind::Solar) line("\n[light]\nspectrum = \"solar\"");
  line("");
  line("[scattering]");
  const float crystals = -sc.tau;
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
    line("preset = \"class\"");
    line("class = " + std::to_string(c.cls));
    line("weight = " + floatText(pop.weight));
    line("ratio = " + floatText(c.ratio));
    line("ang1 = " + floatText(c.ang1));
    line("ang2 = " + floatText(c.ang2));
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

std::array<float, 4> chartArea(const Scene& sc) {
  if (sc.chart.area) return *sc.chart.area;
  const float field = sc.view.field.value_or(180.0f);
  const double half = field / 2.0;
  const float vmax = chartProjection(sc) == 0 ? static_cast<float>(std::tan(half * 3.14159265358979323846 / 180.0))
                                              : static_cast<float>(half / 90.0);
  const float umax = vmax * 4.0f / 3.0f;
  return {umax, -umax, vmax, -vmax};
}

std::int32_t chartProjection(const Scene& sc) { return sc.view.projection == "gnomonic" ? 0 : 1; }

void applyScene(const Scene& sc, Program& p, const std::string& name) {
  auto& d = p.d;
  auto& s = p.s;
  d.parLines.file = name;
  d.title1 = sc.title1;
  d.title2 = sc.title2;
  for (int k = 1; k <= 11; ++k) {
    d.wclass[k - 1] = 0.0f;
    s.shapes.hclass[k - 1] = 1.0f;
    d.ang1[k - 1] = d.ang2[k - 1] = 0.0f;
    s.shapes.hvar1[k - 1] = s.shapes.hvar3[k - 1] = 2.0f;
  }
  for (const Population& pop : sc.populations) {
    if (!pop.classPreset) throw std::invalid_argument("applyScene: a population that is not a class preset");
    const ClassPreset& c = *pop.classPreset;
    const int k = c.cls;
    d.wclass[k - 1] = pop.weight;
    s.shapes.hclass[k - 1] = c.ratio;
    d.ang1[k - 1] = c.ang1;
    d.ang2[k - 1] = c.ang2;
    s.shapes.hvar1[k - 1] = c.hvar1;
    s.shapes.hvar3[k - 1] = c.hvar3;
  }
  d.tau = sc.tau;
  s.rayst.sunel = sc.sunElevation;
  d.nray = sc.rays;
  s.projst.iproj = chartProjection(sc);
  const auto area = chartArea(sc);
  s.viewst.umax = area[0], s.viewst.umin = area[1], s.viewst.vmax = area[2], s.viewst.vmin = area[3];
  s.projst.velev = sc.view.elevation.value_or(sc.sunElevation);
  s.projst.vazim = sc.view.azimuth;
  s.projst.vroll = sc.view.roll;
  s.screen.ifgcol = sc.chart.ifgcol;
  s.screen.ibgcol = sc.chart.ibgcol;
  s.screen.icolmod = sc.chart.icolmod;
  s.viewst.ihoriz = sc.chart.ihoriz;
  s.viewst.igrid = sc.chart.igrid;
  s.viewst.ips = sc.chart.ips;
  s.drawst.idraw = sc.chart.idraw;
  for (int i = 0; i < 6; ++i) s.drawst.nrdraw[i] = sc.chart.nrdraw[i];
  s.rayst.iseed = static_cast<std::int16_t>(sc.seed);
}

}  // namespace iceray::scene
