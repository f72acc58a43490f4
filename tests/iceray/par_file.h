// A 36-line iceray.par built from named values, for tests; every value not set is a plain run.
#pragma once

#include <string>

namespace icetest {

// A 36-line iceray.par with the given values; every other value is a plain default run.
struct ParFile {
  std::string title1 = "first title", title2 = "second title";
  std::string wclass = "1 0 0 0 0 0 0 0 0 0 0";
  std::string hclass = "0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5";
  std::string ang1 = "0 0 0 0 0 0 0 0 0 0 0", ang2 = "0 0 0 0 0 0 0 0 0 0 0";
  std::string hvar1 = "2 2 2 2 2 2 2 2 2 2 2", hvar3 = "2 2 2 2 2 2 2 2 2 2 2";
  std::string tau = "-1", sunel = "20", nray = "100";
  std::string iproj = "1", bounds = "1 -1 0.6 -0.6", view = "20 0 0";
  std::string ifgcol = "1", ibgcol = "0", icolmod = "0";
  std::string horizGrid = "0 0", ips = "1", idraw = "0", nrdraw = "1 2 3 4 5 6";

  std::string text() const {
    std::string s;
    auto line = [&](const std::string& l) { s += l + "\n"; };
    line("label");
    line(title1);
    line(title2);
    for (int i = 0; i < 5; ++i) line("label");
    for (const auto* v : {&wclass, &hclass, &ang1, &ang2, &hvar1, &hvar3}) line(*v);
    for (int i = 0; i < 3; ++i) line("label");
    line(tau);
    line(sunel);
    line(nray);
    line("label");
    line("label");
    line(iproj);
    line(bounds);
    line(view);
    line("label");
    line("label");
    line(ifgcol);
    line(ibgcol);
    line(icolmod);
    line("label");
    line("label");
    line(horizGrid);
    line(ips);
    line(idraw);
    line(nrdraw);
    return s;
  }
};

}  // namespace icetest
