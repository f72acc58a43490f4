#include "fernplot/cli.h"

#include "cli/conventions.h"
#include "fernplot/parfile.h"

namespace fernplot {

namespace {

constexpr int kFigures = 6;

void addOptions(CLI::App& app, Options& o) {
  app.set_help_flag("-h,--help", "print this help and exit");
  app.add_option("-p,--par", o.parFile, "read FILE instead of ./fernplot.par")->type_name("FILE");
  app.add_option_function<std::string>(
         "-f,--figure",
         [&o](const std::string& v) {
           const auto c = cli::parseCount(v, kFigures);
           if (!c.value || *c.value < 1)
             throw CLI::ValidationError("--figure", "\"" + v + "\" is not a figure number 1 to " + std::to_string(kFigures));
           o.figure = static_cast<std::int32_t>(*c.value);
         },
         "draw figure K without asking: 1 Koch, 2 fern, 3 birch, 4 oak, 5 pine, 6 test")
      ->type_name("K");
  cli::addCountOption(app, "-n,--points", "--points", o.points, "number of points in place of the figure's own (e.g. 1e6, 200k)");
  app.set_version_flag("--version", "fernplot " + std::string(cli::kVersion), "print the version and exit");
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CommandLine cl;
  CLI::App app("IFS fractals drawn by random iteration.", "fernplot");
  app.footer(
      "Reads fernplot.par (or --par FILE); the screen is saved as fernplot-1.png, ... at each pause.\n"
      "Example:\n"
      "  printf '\\n\\n' | fernplot --par examples/fernplot.par --figure 2 --points 100k");
  addOptions(app, cl.options);
  cl.exitStatus = cli::parse(app, argc, argv, out, err);
  return cl;
}

std::vector<std::string> fontFiles(const Options& options) {
  return cli::fontSearchPath(options.parFile.value_or(ParFile::kName), "helvb.fon");
}

}  // namespace fernplot
