// Fuzz target: scene file content through the scene reader, as TOML and as JSON. Every input must
// end in a scene or a SceneError, never a crash or a hang. A scene of class presets that the reader
// accepts must also pass the parameter checks once applied (the reader's bounds are theirs), and
// its printed text must read back to the same printed text.
// Run: fuzz_scene -max_len=4096 -timeout=10 -dict=fuzz/scene.dict <corpus dir> examples/scenes/
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "iceray/runvalue/parfile.h"
#include "iceray/scene/parscene.h"
#include "iceray/scene/sceneerror.h"
#include "iceray/scene/sceneread.h"
#include "textio/textio.h"

namespace {

void checkClassScene(const iceray::scene::Scene& sc) {
  if (!sc.onlyClassPresets()) return;
  std::istringstream in;
  std::ostringstream out, err;
  textio::TextIO io(in, out, err);
  auto runSpec = std::make_unique<iceray::RunSpec>();
  iceray::ParTitles titles;
  iceray::scene::applyScene(sc, *runSpec, titles, "fuzz.toml");
  try {
    iceray::checkParameters(io, *runSpec);
  } catch (const textio::ProgramExit&) {
    std::fprintf(stderr, "accepted scene fails the parameter checks: %s\n", out.str().c_str());
    std::abort();
  }
  std::string printed;
  try {
    printed = iceray::scene::printScene(iceray::scene::sceneOfParameters(*runSpec, titles), "fuzz");
  } catch (const std::invalid_argument&) {
    return;  // a title that is not UTF-8 text
  }
  const iceray::scene::Scene back = iceray::scene::readSceneToml(printed, "printed.toml");  // throws: a crash
  auto again = std::make_unique<iceray::RunSpec>();
  iceray::ParTitles titlesAgain;
  iceray::scene::applyScene(back, *again, titlesAgain, "printed.toml");
  if (iceray::scene::printScene(iceray::scene::sceneOfParameters(*again, titlesAgain), "fuzz") != printed) {
    std::fprintf(stderr, "printed scene does not read back:\n%s\n", printed.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const bool json : {false, true}) {
    try {
      const iceray::scene::Scene sc =
          json ? iceray::scene::readSceneJson(text, "fuzz.json") : iceray::scene::readSceneToml(text, "fuzz.toml");
      checkClassScene(sc);
    } catch (const iceray::scene::SceneError&) {
    }
  }
  return 0;
}
