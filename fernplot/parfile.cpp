#include "fernplot/parfile.h"

#include <cstdio>

namespace fernplot {

namespace {
const textio::Format& headlineFormat() {
  static const textio::Format f("(/16X,A/)");
  return f;
}
const textio::Format& lineFormat() {
  static const textio::Format f("(A)");
  return f;
}
// Shortest faithful text of a probability for the messages.
std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}
}  // namespace

void ParFile::open(const std::string& name) {
  name_ = name;
  io_.open(kUnit, name_, textio::OpenMode::Existing);
}

void ParFile::close() { io_.close(kUnit); }

void ParFile::readHeadline(textio::Text<71>& headline) {
  io_.read(kUnit, headlineFormat(), {headline});
}

void ParFile::readSeed(std::int16_t& iseed) {
  io_.readFree(kUnit, {iseed});
}

void ParFile::skipLines(std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) {
    io_.read(kUnit, lineFormat());
  }
}

std::int32_t ParFile::readMapCount(std::int32_t figure, std::int32_t* npoint) {
  std::int32_t nmap = 0;
  if (npoint) {
    io_.readFree(kUnit, {nmap, *npoint});
  } else {
    io_.readFree(kUnit, {nmap});
  }
  if (nmap < 1 || nmap > kMaxMaps) {
    reject("figure " + std::to_string(figure) + " has " + std::to_string(nmap) + " maps (1 to " +
                      std::to_string(kMaxMaps) + " allowed)");
  }
  return nmap;
}

void ParFile::skipFigures(std::int32_t ifig) {
  for (std::int32_t i = 1; i < ifig; ++i) {
    skipLines(1);  // caption
    const std::int32_t nmap = readMapCount(i, nullptr);
    skipLines(nmap + 2);  // scales, heading, maps
  }
}

void ParFile::readFigure(std::int32_t ifig, Figure& fig) {
  const std::int32_t figure = ifig < 1 ? 1 : ifig;
  io_.read(kUnit, lineFormat(), {fig.caption});
  fig.nmap = readMapCount(figure, &fig.npoint);
  io_.readFree(kUnit, {fig.sx, fig.ox, fig.sy, fig.oy});
  skipLines(1);  // column heading
  const std::string name = "figure " + std::to_string(figure);
  double previous = 0.0;
  for (std::int32_t k = 0; k < fig.nmap; ++k) {
    io_.readFree(kUnit, {fig.a[k], fig.b[k], fig.c[k], fig.d[k], fig.e[k], fig.f[k], fig.p[k]});
    // A map whose cumulative probability does not rise above the one before is never chosen, and
    // a falling sequence would hand the later maps random numbers the earlier ones already took.
    if (!(fig.p[k] > previous)) {
      reject(name + ": cumulative probabilities do not increase (map " + std::to_string(k + 1) + ": " +
                        number(fig.p[k]) + " after " + number(previous) + ")");
    }
    previous = fig.p[k];
  }
  // Random numbers reach up to 32767/32768: a last value below 1 leaves some of them without a map.
  if (previous < 1.0) {
    reject(name + ": last cumulative probability " + number(previous) + " is below 1");
  }
}

void ParFile::reject(const std::string& what) const {
  throw BadFigure{name_ + " line " + std::to_string(line()) + ": " + what};
}

}  // namespace fernplot
