// Black-box runs of iceray with scene files: the printed scene of every bundled parameter file runs
// as the parameter file (the same bytes of every output, console and exit status, in the default
// and the parallel run, with images and Stokes outputs); the command line wins over the scene's
// rays and view; a faulty scene ends with its one line and exit status 1 before anything is
// written.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "blackbox/run_program.h"

namespace {

using blackbox::RunResult;
using blackbox::ScratchDir;

const std::string kExamples = std::string(ICEHALO_SOURCE_DIR) + "/examples/";

// Everything a run in a fresh directory with the given files leaves behind, but those files.
std::map<std::string, std::string> outputs(const std::map<std::string, std::string>& files, const std::string& input,
                                           const std::vector<std::string>& args) {
  ScratchDir dir;
  for (const auto& [name, text] : files) dir.write(name, text);
  const RunResult r = blackbox::run(ICEHALO_ICERAY_BIN, dir, input, args);
  std::map<std::string, std::string> out{{"status", std::to_string(r.status)}, {"stdout", r.out}, {"stderr", r.err}};
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (files.count(name) == 0) out[name] = dir.read(name);
  }
  return out;
}

// The printed scene of a parameter file (iceray --par FILE --print-scene), which must succeed.
std::string printedScene(const std::string& par) {
  ScratchDir dir;
  dir.write("iceray.par", par);
  const RunResult r = blackbox::run(ICEHALO_ICERAY_BIN, dir, "", {"--par", "iceray.par", "--print-scene"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(dir.exists("iceray.out"));  // printing opens no output
  return r.out;
}

void expectSameOutputs(const std::map<std::string, std::string>& par, const std::map<std::string, std::string>& scene) {
  std::vector<std::string> a, b;
  for (const auto& [k, v] : par) a.push_back(k);
  for (const auto& [k, v] : scene) b.push_back(k);
  ASSERT_EQ(a, b);
  for (const auto& [name, bytes] : par) EXPECT_TRUE(scene.at(name) == bytes) << name << " differs";
}

struct Example {
  const char* name;
  const char* input;  // the console answers of its mode
};

struct Options {
  const char* name;
  std::vector<std::string> args;
};

struct Case {
  Example example;
  Options options;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.example.name << "_" << c.options.name; }

class PrintedScene : public testing::TestWithParam<Case> {};

TEST_P(PrintedScene, RunsAsItsParameterFile) {
  const Case& c = GetParam();
  const std::string par = blackbox::slurp(kExamples + c.example.name + "/iceray.par");
  const std::string scene = printedScene(par);
  std::vector<std::string> parArgs = {"--par", "iceray.par", "--rays", "20000"};
  std::vector<std::string> sceneArgs = {"--scene", "scene.toml", "--rays", "20000"};
  for (const auto& a : c.options.args) parArgs.push_back(a), sceneArgs.push_back(a);
  const auto fromPar = outputs({{"iceray.par", par}}, c.example.input, parArgs);
  const auto fromScene = outputs({{"scene.toml", scene}}, c.example.input, sceneArgs);
  ASSERT_EQ(fromPar.at("status"), "0") << fromPar.at("stderr");
  expectSameOutputs(fromPar, fromScene);
}

std::vector<Case> cases() {
  const std::vector<Example> examples = {
      {"columns", ""},           {"plates", ""},         {"parry", ""},
      {"pyramids", ""},          {"layer", ""},          {"screen", "0\n\n\n"},
      {"drawings", "\n\n"},      {"analysis", "1\n\n300 150\n340 165\n\n\n"},
  };
  const std::vector<Options> options = {
      {"default", {}},
      {"threads3", {"--threads", "3"}},
      {"imagesAndStokes",
       {"--threads", "2", "--image", "sky.png", "--image-linear", "sky16.png", "--image-size", "96", "--stokes", "s.fits",
        "--polarisation-image", "p.png", "--polarisation", "physical"}},
      {"spectral", {"--spectral", "--image", "sky.png", "--image-size", "64x48", "--projection", "stereographic"}},
  };
  std::vector<Case> out;
  for (const auto& e : examples)
    for (const auto& o : options) out.push_back({e, o});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Examples, PrintedScene, testing::ValuesIn(cases()), [](const testing::TestParamInfo<Case>& i) {
  return std::string(i.param.example.name) + "_" + i.param.options.name;
});

// A plain scene: columns at sun 20, PostScript chart.
const char* const kColumns = R"(title = "columns"
rays = 3000
[sun]
elevation = 20
[[population]]
preset = "class"
class = 1
ratio = 0.5
[view]
projection = "stereographic"
)";

TEST(SceneRun, CommandLineWinsOverRaysAndView) {
  // --rays replaces the scene's rays.
  const auto few = outputs({{"s.toml", kColumns}}, "", {"--scene", "s.toml", "--rays", "1000"});
  ASSERT_EQ(few.at("status"), "0") << few.at("stderr");
  EXPECT_NE(few.at("stdout").find("Stop"), std::string::npos);
  const auto many = outputs({{"s.toml", kColumns}}, "", {"--scene", "s.toml"});
  EXPECT_LT(few.at("iceray.ps").size(), many.at("iceray.ps").size());
  // [view] projection = stereographic is the image's unless --projection says otherwise.
  const std::vector<std::string> image = {"--scene", "s.toml", "--image", "i.png", "--image-size", "64"};
  auto with = [&](std::vector<std::string> a, std::vector<std::string> more) {
    a.insert(a.end(), more.begin(), more.end());
    return outputs({{"s.toml", kColumns}}, "", a).at("i.png");
  };
  const std::string viewed = with(image, {});
  EXPECT_EQ(viewed, with(image, {"--projection", "stereographic"}));
  EXPECT_NE(viewed, with(image, {"--projection", "equal-area"}));
  EXPECT_NE(viewed, with(image, {}).substr(0, 0));  // a real image
}

TEST(SceneRun, FaultyScenesEndBeforeAnythingIsWritten) {
  struct Fault {
    std::string text, line;
  };
  const std::vector<Fault> faults = {
      {"[sun]\nelevation = 20\n[[population]]\n[population.orientaton]\n",
       "bad.toml:4:13: population.orientaton: unknown key; did you mean orientation? (allowed here: name weight paths preset "
       "crystal orientation)\n"},
      {"[sun]\nelevation = 91\n", "bad.toml:2:13: sun.elevation: 91 must lie within -90 ... 90 degrees\n"},
      {"rays = [\n", "bad.toml:1:10: Error while parsing array: encountered end-of-file\n"},
  };
  for (const Fault& f : faults) {
    ScratchDir dir;
    dir.write("bad.toml", f.text);
    const RunResult r = blackbox::run(ICEHALO_ICERAY_BIN, dir, "", {"--scene", "bad.toml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, f.line);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(dir.exists("iceray.out"));
    EXPECT_FALSE(dir.exists("iceray.ps"));
  }
  ScratchDir dir;
  const RunResult missing = blackbox::run(ICEHALO_ICERAY_BIN, dir, "", {"--scene", "none.toml"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "none.toml: cannot be read: No such file or directory\n");
}

TEST(SceneRun, SceneExcludesParAndPrintScene) {
  ScratchDir dir;
  const RunResult both = blackbox::run(ICEHALO_ICERAY_BIN, dir, "", {"--scene", "a.toml", "--par", "b.par"});
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("--scene: cannot be given with --par"), std::string::npos) << both.err;
  const RunResult print = blackbox::run(ICEHALO_ICERAY_BIN, dir, "", {"--scene", "a.toml", "--print-scene"});
  EXPECT_EQ(print.status, 2);
  // No output may replace the scene it reads.
  dir.write("a.toml", kColumns);
  const RunResult over = blackbox::run(ICEHALO_ICERAY_BIN, dir, "", {"--scene", "a.toml", "--image", "a.toml"});
  EXPECT_EQ(over.status, 2);
  EXPECT_NE(over.err.find("--image and --scene name the same file a.toml"), std::string::npos) << over.err;
  EXPECT_EQ(dir.read("a.toml"), kColumns);
  std::filesystem::remove(dir / "a.toml");
  // Without a parameter file, --print-scene gets the open report and the hint.
  const RunResult none = blackbox::run(ICEHALO_ICERAY_BIN, dir, "", {"--print-scene"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("copy one from examples/, or give --par FILE"), std::string::npos) << none.err;
  EXPECT_FALSE(dir.exists("iceray.out"));
}

// Every bundled scene reads and runs: a few thousand rays, a chart with points, exit status 0.
TEST(SceneRun, EveryBundledSceneRuns) {
  int scenes = 0;
  for (const auto& e : std::filesystem::directory_iterator(kExamples + "scenes")) {
    if (e.path().extension() != ".toml") continue;
    ++scenes;
    ScratchDir dir;
    const RunResult r = blackbox::run(ICEHALO_ICERAY_BIN, dir, "", {"--scene", e.path().string(), "--rays", "4000", "--threads", "2"});
    EXPECT_EQ(r.status, 0) << e.path() << ": " << r.err;
    EXPECT_NE(dir.read("iceray.ps").find(" M"), std::string::npos) << e.path();
  }
  EXPECT_GE(scenes, 6);
}

TEST(SceneRun, JsonSceneRunsAsTheTomlOne) {
  const char* json = R"({"title": "columns", "rays": 3000, "sun": {"elevation": 20},
    "population": [{"preset": "class", "class": 1, "ratio": 0.5}], "view": {"projection": "stereographic"}})";
  const auto fromToml = outputs({{"s.toml", kColumns}}, "", {"--scene", "s.toml"});
  const auto fromJson = outputs({{"s.json", json}}, "", {"--scene", "s.json"});
  ASSERT_EQ(fromJson.at("status"), "0") << fromJson.at("stderr");
  EXPECT_EQ(fromToml.at("iceray.ps"), fromJson.at("iceray.ps"));
}

}  // namespace
