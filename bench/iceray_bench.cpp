// Rays per second of the simulation: the core (ray loop, crystal walk, projection; nothing
// written) in process, and the whole iceray program in PostScript mode, for four typical inputs.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "graphics/graphics.h"
#include "iceray/app/driver.h"
#include "iceray/app/driver.h"
#include "iceray/app/rayloop.h"
#include "iceray/films/chart/skyplot.h"
#include "platform/elementary.h"
#include "textio/textio.h"

namespace {

struct Case {
  const char* wclass;
  const char* hclass;
  const char* ang1;
  const char* tau;
};

constexpr Case kColumns{"1 0 0 0 0 0 0 0 0 0 0", "0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5", "0 0 0 0 0 0 0 0 0 0 0", "-1"};
constexpr Case kPlates{"0 1 0 0 0 0 0 0 0 0 0", "5 5 5 5 5 5 5 5 5 5 5", "1 1 1 1 1 1 1 1 1 1 1", "-1"};
constexpr Case kComposite{"0 0 0 0 0 0 0 1 0 0 0", "0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5", "0 0 0 0 0 0 0 0 0 0 0", "-1"};
constexpr Case kLayer{"0.5 1 0 0 0 0 0 0 0 0 0", "0.5 5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5", "0 1 0 0 0 0 0 0 0 0 0", "2"};

std::string parText(const Case& c, long nray) {
  std::ostringstream s;
  s << "bench\nbench title\nsecond line\n";
  for (int i = 0; i < 5; ++i) s << "label\n";
  s << c.wclass << "\n" << c.hclass << "\n" << c.ang1 << "\n0 0 0 0 0 0 0 0 0 0 0\n";
  s << "2 2 2 2 2 2 2 2 2 2 2\n2 2 2 2 2 2 2 2 2 2 2\nl\nl\nl\n";
  s << c.tau << "\n30\n" << nray << "\nl\nl\n1\n1 -1 0.6 -0.6\n30 0 0\nl\nl\n1\n0\n0\nl\nl\n0 0\n1\n0\n1 2 3 4 5 6\n";
  return s.str();
}

std::filesystem::path scratch() {
  static const std::filesystem::path dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "iceray-bench-XXXXXX").string();
    return std::filesystem::path(mkdtemp(tmpl.data()));
  }();
  return dir;
}

void BM_Core(benchmark::State& state, Case c) {
  const auto dir = scratch();
  std::ofstream(dir / "iceray.par") << parText(c, 1);
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  std::istringstream in;
  std::ostringstream out, err;
  textio::TextIO io(in, out, err);
  graphics::Graphics g(io, "bench");
  auto p = std::make_unique<iceray::Program>(io, g);
  iceray::setConstants(*p);
  iceray::readParameters(*p);
  iceray::deriveParameters(*p);
  std::filesystem::current_path(old);
  auto& s = p->s;
  s.viewst.ips = 0;
  s.screen.ixmax = 639;
  s.screen.iymax = 479;
  s.viewst.umin = s.viewst.umax = s.viewst.vmin = s.viewst.vmax = 100.0f;  // project, mark nothing
  iceray::prepareRun(*p);
  std::int32_t loop = 0;
  iceray::Worker& w = iceray::sequentialWorker(*p);
  for (auto _ : state) {
    w.s.crystst.loop1 = ++loop;
    iceray::traceRay(*p);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["rays/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_WholeProgram(benchmark::State& state, Case c) {
  const long nray = state.range(0);
  const auto dir = scratch() / "whole";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "iceray.par") << parText(c, nray);
  for (auto _ : state) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      if (!freopen("/dev/null", "r", stdin) || !freopen("/dev/null", "w", stdout)) _exit(127);
      execl(ICEHALO_ICERAY_BIN, "iceray", static_cast<char*>(nullptr));
      _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) state.SkipWithError("iceray failed");
  }
  state.SetItemsProcessed(state.iterations() * nray);
  state.counters["rays/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * nray), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_Core, columns, kColumns);
BENCHMARK_CAPTURE(BM_Core, plates_1deg, kPlates);
BENCHMARK_CAPTURE(BM_Core, composite8, kComposite);
BENCHMARK_CAPTURE(BM_Core, layer_tau2, kLayer);
BENCHMARK_CAPTURE(BM_WholeProgram, columns, kColumns)->Arg(2000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WholeProgram, plates_1deg, kPlates)->Arg(2000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WholeProgram, composite8, kComposite)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WholeProgram, layer_tau2, kLayer)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
