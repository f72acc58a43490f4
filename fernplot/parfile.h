// Reading the parameter file fernplot.par: the headline (lines 1-3), the seed (line 4), then one
// block per figure in menu order: caption, "nmap npoint", "sx ox sy oy", a heading, nmap map lines
// "a b c d e f p". Figures before the chosen one are skipped, those after it are never read.
// A figure which would overrun the map arrays or leave random numbers without a map is rejected
// with the number of the line where the reader found the fault.
#pragma once

#include <cstdint>
#include <string>

#include "fernplot/ifs.h"
#include "textio/textio.h"

namespace fernplot {

// A figure the program cannot draw; message is the complete one-line report.
struct BadFigure {
  std::string message;
};

class ParFile {
 public:
  static constexpr int kUnit = 1;
  static constexpr const char* kName = "fernplot.par";

  explicit ParFile(textio::TextIO& io) : io_(io) {}

  // Mode existing: a missing file ends the run with the open error report.
  void open(const std::string& name = kName);
  void close();

  // Lines 1-3: the headline from column 17 of line 2.
  void readHeadline(textio::Text<71>& headline);
  // Line 4.
  void readSeed(std::int16_t& iseed);
  // Skips the blocks of figures 1 … ifig-1 (none for ifig <= 1). Each skipped block's nmap decides
  // how many lines follow, so it is checked like the chosen figure's: 1 to 9 maps.
  void skipFigures(std::int32_t ifig);
  // Reads the block of figure ifig (figure 1 for ifig <= 1) and checks it: 1 to 9 maps, cumulative
  // probabilities that increase from 0 and end at 1 or above. Throws BadFigure.
  void readFigure(std::int32_t ifig, Figure& fig);

  // The number of the last line read.
  std::int64_t line() const { return io_.recordsRead(kUnit); }

 private:
  void skipLines(std::int32_t n);
  std::int32_t readMapCount(std::int32_t figure, std::int32_t* npoint);
  [[noreturn]] void reject(const std::string& what) const;

  textio::TextIO& io_;
  std::string name_ = kName;
};

}  // namespace fernplot
