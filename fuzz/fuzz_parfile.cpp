// Fuzz target: iceray.par content through the parameter reader and its checks, then a few rays of
// a PostScript run, sequential and then parallel (two workers, the block writer), all with the
// floating-point traps on. Every input must end in a normal return or a
// reported stop/error, never a crash or a hang; a file that passes the checks must not fault in
// the ray loop (a trap is a crash here, a math fault an abort).
// The files live in one temporary directory reached through TextIO::setDirectory (the process
// keeps its working directory, so relative corpus paths work); it is removed at exit.
// Run: fuzz_parfile -max_len=4096 -timeout=10 <corpus dir> examples/*/
#include <fcntl.h>
#include <fenv.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "graphics/graphics.h"
#include "iceray/films/chart/postscript.h"
#include "iceray/films/chart/skyplot.h"
#include "iceray/app/driver.h"
#include "iceray/app/driver.h"
#include "iceray/app/rayloop.h"
#include "iceray/run/parallelrun.h"
#include "textio/textio.h"

namespace {

// Rays traced per input: enough to reach every branch of the walk, few enough to stay fast.
constexpr std::int32_t kRays = 4;

struct WorkDir {
  std::filesystem::path path;
  int fd = -1;

  WorkDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "fuzz-par-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    path = tmpl;
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) std::abort();
  }
  ~WorkDir() {
    ::close(fd);
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }

  void put(const char* name, const std::uint8_t* data, std::size_t size) const {
    const int f = ::openat(fd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (f < 0) std::abort();
    while (size > 0) {
      const ssize_t w = ::write(f, data, size);
      if (w <= 0) std::abort();
      data += w;
      size -= static_cast<std::size_t>(w);
    }
    ::close(f);
  }
};

// The PostScript branch of the driver, for a few rays: prologue, view, one pass of the ray loop.
void traceFewRays(iceray::Program& p, bool parallel) {
  auto& s = p.s;
  s.viewst.ips = 1;
  s.drawst.idraw = 0;
  p.runSpec.nray = std::min(p.runSpec.nray, kRays);
  iceray::writePostscriptPrologue(p.chart);
  s.screen.ixmax = 270;
  s.screen.iymax = 190;
  s.viewst.umax = s.viewst.vmax * 270.0f / 190.0f;
  s.viewst.umin = -s.viewst.umax;
  try {
    iceray::prepareRun(p);
    s.crystst.lfn = 0;
    s.drawst.kdraw = 1;
    iceray::skygrid(p.chart, 0, 0);
    if (parallel) {
      p.runSpec.threads = 2;
      iceray::runRaysParallel(p);
    } else {
      // Ray by ray, up to the first given up after a million refused entries: under the
      // sanitizers such a ray takes seconds, and more of them reach nothing new.
      for (std::int32_t r = 1; r <= p.runSpec.nray; ++r) {
        if (!iceray::runRayNumbers(p, r, r) || p.d.counters.abandonedRefused > 0) break;
      }
    }
    if (s.viewst.ihoriz == 1) iceray::skygrid(p.chart, 1, 0);
    if (s.viewst.igrid == 1) iceray::skygrid(p.chart, 17, 36);
  } catch (const textio::MathFault& f) {
    std::fprintf(stderr, "math fault in %s after the parameter checks\n", f.function ? f.function : "?");
    std::abort();
  }
  iceray::closePostscript(p.chart);
}

struct RunEnd {
  int status;
  std::int32_t abandonedRefused;  // rays given up after refused entries (up to 0.1 s each, more here)
};

// One run of the parameter file in dir.
RunEnd runOnce(const WorkDir& dir, bool parallel) {
  std::istringstream in;
  std::ostringstream out, err;
  textio::TextIO io(in, out, err);
  io.setDirectory(dir.fd);
  graphics::Graphics g(io, "fuzz");
  auto p = std::make_unique<iceray::Program>(io, g);
  // The traps are on from the start, as in the program (the reads and checks run with them too);
  // the workers inherit them.
  feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
  const int status = textio::runProgram(io, [&] {
    iceray::setConstants(*p);
    iceray::readParameters(*p);
    iceray::checkParameters(*p);
    iceray::deriveParameters(*p);
    traceFewRays(*p, parallel);
  });
  fedisableexcept(FE_ALL_EXCEPT);  // libFuzzer's own arithmetic runs without them
  return {status, p->d.counters.abandonedRefused};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const WorkDir dir;
  dir.put("iceray.par", data, size);
  // The parallel pass only for files that ran (a refused file is refused before any ray), and whose
  // rays all found their way in: a ray given up after a million refused entries takes seconds under
  // the sanitizers, and the parallel pass would walk the same way again.
  const RunEnd seq = runOnce(dir, false);
  if (seq.status == 0 && seq.abandonedRefused == 0) runOnce(dir, true);
  return 0;
}
