// The scene reader: the issue's example file read key by key, the same scene from JSON, and a table
// of faulty files with the exact line each gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iceray/scene/sceneerror.h"
#include "iceray/scene/sceneread.h"

namespace {

using namespace iceray;
using namespace iceray::scene;

// These tests hand TOML or JSON text to readSceneToml and readSceneJson and compare the resulting
// Scene field by field, or the text of the SceneError thrown instead. The example below feeds two
// tests: one pins its values against literals, the other uses the TOML result as the yardstick for
// the same scene in JSON. Faulty TOML texts run through a parameterised test that compares whole
// messages, position included. JSON faults have a test of their own, since most of them carry only
// a key path. The tests share no state that changes, so they can run in any order.
const char* const kExample = R"(title = "Plates and Parry columns, sun 24 degrees"
rays = 10_000_000          # --rays overrides
seed = 0

[sun]
elevation = 24.0           # degrees
diameter = 0.53            # degrees; uniform disc (default 0.5)

[light]
index = 1.31

[scattering]
crystals = 1

[[population]]
name = "plates"
weight = 1.0
[population.crystal]
shape = "prism"
ratio = 5.0
faces = [1, 1, 1, 1, 1, 1]
[population.orientation]
preset = "plate"
tilt = 1.0

[[population]]
name = "pyramids"
weight = 0.2
[population.crystal]
shape = "pyramid"
ratio = 1.0
miller = [1, 0, 1]
caps = [1.0, 0.5]
[population.orientation]
zenith = { law = "gauss", mean = 90.0, sd = 2.0 }
roll = { law = "uniform" }

[view]
projection = "equidistant"
elevation = 24.0
azimuth = 0.0
roll = 0.0
field = 180.0
)";

// Floats are compared exactly, not with a tolerance: a value read from the text has to end up as
// the same float the compiler makes of the literal, such as 0.53f.
TEST(SceneRead, TheExampleFileKeyByKey) {
  const Scene sc = readSceneToml(kExample, "example.toml");
  EXPECT_EQ(sc.title1, "Plates and Parry columns, sun 24 degrees");
  // A title given as a single string fills the first line and leaves the second empty; an array of
  // two fills both, as in ClassPresetsAndTheChart.
  EXPECT_EQ(sc.title2, "");
  // The underscores in 10_000_000 are TOML's digit separators and do not change the number.
  EXPECT_EQ(sc.rays, 10000000);
  EXPECT_EQ(sc.seed, 0);
  EXPECT_EQ(sc.sunElevation, 24.0f);
  EXPECT_EQ(sc.sunDiameter, 0.53f);
  EXPECT_EQ(sc.light.kind, Light::Kind::Index);
  EXPECT_EQ(sc.light.index, 1.31f);
  // The example gives crystals and no tau, so tau keeps -1, the same value a scene without any
  // [scattering] table gets. The two keys exclude each other, see the CrystalsAndTau fault.
  EXPECT_EQ(sc.tau, -1.0f);
  // ASSERT, not EXPECT: with fewer than two populations the indexing below would run past the end
  // of the vector, so the test has to stop here.
  ASSERT_EQ(sc.populations.size(), 2u);

  const Population& plates = sc.populations[0];
  EXPECT_EQ(plates.name, "plates");
  EXPECT_EQ(plates.weight, 1.0f);
  // Unset for a population described by its own crystal and orientation; only preset = "class"
  // fills it.
  EXPECT_FALSE(plates.classPreset);
  EXPECT_EQ(plates.crystal.kind, CrystalKind::Prism);
  // A bare number stands for the fixed law, so ratio = 5.0 and { law = "fixed", value = 5.0 } mean
  // the same Variable.
  EXPECT_EQ(plates.crystal.ratio, Variable::fixed(5.0f));
  for (const Variable& f : plates.crystal.faces) EXPECT_EQ(f, Variable::fixed(1.0f));
  EXPECT_EQ(plates.preset, OrientationPreset::Plate);
  // A preset is kept by name and also expanded into an orientation: here the plate law with the
  // file's tilt of 1.0 as its spread.
  EXPECT_EQ(plates.orientation, PresetLaw(OrientationPreset::Plate, 1.0f));

  const Population& pyramids = sc.populations[1];
  EXPECT_EQ(pyramids.weight, 0.2f);
  EXPECT_EQ(pyramids.crystal.kind, CrystalKind::Pyramid);
  EXPECT_EQ(pyramids.crystal.miller[0], 1);
  EXPECT_EQ(pyramids.crystal.miller[1], 0);
  EXPECT_EQ(pyramids.crystal.miller[2], 1);
  EXPECT_EQ(pyramids.crystal.caps[0], Variable::fixed(1.0f));
  EXPECT_EQ(pyramids.crystal.caps[1], Variable::fixed(0.5f));
  EXPECT_EQ(pyramids.orientation.zenith, Variable::gauss(90.0f, 2.0f));
  EXPECT_EQ(pyramids.orientation.roll, Variable::uniform(0.0f, 360.0f));  // a full turn unless bounded
  // The example's second population has no azimuth key at all; the default is the same full turn
  // that an unbounded uniform law gives roll.
  EXPECT_EQ(pyramids.orientation.azimuth, Variable::uniform(0.0f, 360.0f));

  EXPECT_EQ(sc.view.projection, "equidistant");
  EXPECT_EQ(sc.view.elevation, 24.0f);
  EXPECT_EQ(sc.view.field, 180.0f);
}

TEST(SceneRead, TextBeyondAsciiInStringsAndComments) {
  // The first title line is a basic string, the second a literal one in single quotes, where TOML
  // takes backslash and double quote as they stand. The accented comment after the array has to be
  // skipped without an error, while the same bytes outside strings and comments are refused
  // (AccentAfterAValue, AccentInAKey).
  const Scene sc = readSceneToml("title = [\"\xC3\x9C" "ber 22\xC2\xB0\", '\xE2\x80\x93 \\ \"']  # \xC3\xA9t\xC3\xA9\n"
                                 "[sun]\nelevation = 1\n[[population]]\nname = \"\"\"x\"\"\"\"\"\n",
                                 "u.toml");
  // The literal is split before "ber" because a hex escape in C++ takes every hex digit that
  // follows: unsplit, the b and e would be read as part of \x9C.
  EXPECT_EQ(sc.title1, "\xC3\x9C" "ber 22\xC2\xB0");
  // After C++ unescaping this is a dash, a space, one backslash, a space and one double quote: the
  // single-quoted TOML string passed its backslash through unchanged.
  EXPECT_EQ(sc.title2, "\xE2\x80\x93 \\ \"");
  EXPECT_EQ(sc.populations[0].name, "x\"\"");  // two quotes before the closing three
}

// Each law is named by its law key and has its own parameters: min and max, mean and sd, mean and
// scale, value, or none for sphere. A parameter of another law is an unknown key, see
// KeyOfAnotherLaw.
TEST(SceneRead, EveryLawOfAVariable) {
  const Scene sc = readSceneToml(R"(
[sun]
elevation = 10
[[population]]
[population.crystal]
ratio = { law = "uniform", min = 0.5, max = 2 }
faces = [1, { law = "gauss", mean = 1, sd = 0.1 }, { law = "laplace", mean = 1, scale = 0.2 }, { law = "fixed", value = 0.8 }, 1, 1]
[population.orientation]
zenith = { law = "sphere" }
azimuth = { law = "uniform", min = -10, max = 10 }
roll = 30
)",
                                 "laws.toml");
  const Population& p = sc.populations[0];
  // The maximum is written as the integer 2, so whole numbers must be accepted where a float is
  // stored.
  EXPECT_EQ(p.crystal.ratio, Variable::uniform(0.5f, 2.0f));
  // The faces array mixes plain numbers with tables, and each element is read on its own: index 0
  // is a bare 1, index 1 the gauss table.
  EXPECT_EQ(p.crystal.faces[1], Variable::gauss(1.0f, 0.1f));
  EXPECT_EQ(p.crystal.faces[2], Variable::laplace(1.0f, 0.2f));
  EXPECT_EQ(p.crystal.faces[3], Variable::fixed(0.8f));
  // Zenith is the one angle that may take this law; SphereOnlyForZenith shows roll being refused
  // it.
  EXPECT_EQ(p.orientation.zenith, Variable::sphere());
  EXPECT_EQ(p.orientation.azimuth, Variable::uniform(-10.0f, 10.0f));
  EXPECT_EQ(p.orientation.roll, Variable::fixed(30.0f));
  EXPECT_EQ(sc.rays, 1000000);  // the defaults
  EXPECT_EQ(sc.tau, -1.0f);
  EXPECT_EQ(sc.light.kind, Light::Kind::Default);
}

TEST(SceneRead, ClassPresetsAndTheChart) {
  const Scene sc = readSceneToml(R"(
title = ["line one", "line two"]
[sun]
elevation = -5
[scattering]
tau = 2.5
[[population]]
preset = "class"
class = 9
weight = 3
ratio = 0.8
ang1 = 2
hvar1 = 3
hvar3 = 4
[[population]]
preset = "class"
class = 4
ratio = 0.3
ang1 = -1
ang2 = 5
[chart]
area = [1, -1, 0.5, -0.5]
postscript = false
horizon = true
colours = 2
draw = [5, 6, 7, 8, 9, 10]
)",
                                 "classes.toml");
  EXPECT_EQ(sc.title1, "line one");
  EXPECT_EQ(sc.title2, "line two");
  EXPECT_EQ(sc.tau, 2.5f);
  ASSERT_EQ(sc.populations.size(), 2u);
  // The members run class, ratio, ang1, ang2, hvar1, hvar3. The first population gives no ang2,
  // hence the 0. The outer parentheses keep the commas inside the braces from splitting the
  // macro's arguments.
  EXPECT_EQ(*sc.populations[0].classPreset, (ClassPreset{9, 0.8f, 2.0f, 0.0f, 3.0f, 4.0f}));
  EXPECT_EQ(sc.populations[0].weight, 3.0f);
  // Class 4 is a simple class and may not give hvar1 or hvar3, yet both are filled in with 2. A
  // composite class has no such fallback: it must give them, as ClassEndMissing shows.
  EXPECT_EQ(*sc.populations[1].classPreset, (ClassPreset{4, 0.3f, -1.0f, 5.0f, 2.0f, 2.0f}));
  // The chart's switches are stored as integers, so the file's false becomes 0 and the true of
  // horizon becomes 1, while colours takes its number directly.
  EXPECT_EQ(sc.chart.ips, 0);
  EXPECT_EQ(sc.chart.ihoriz, 1);
  EXPECT_EQ(sc.chart.icolmod, 2);
  // The last of the six values 5 to 10, which shows that the whole draw array was taken and in its
  // order.
  EXPECT_EQ(sc.chart.nrdraw[5], 10);
  // The four bounds stay in the order written. The third is the upper bound vmax, which has to be
  // positive because it sets the scale (see ChartArea).
  EXPECT_EQ(sc.chart.area, (std::array<float, 4>{1.0f, -1.0f, 0.5f, -0.5f}));
}

// The TOML scene is the expected value here. TheExampleFileKeyByKey checks that scene against
// literals, so agreement between the two formats also means the JSON values are the intended ones.
TEST(SceneRead, JsonGivesTheSameScene) {
  const Scene toml = readSceneToml(kExample, "example.toml");
  const Scene json = readSceneJson(R"({
  "title": "Plates and Parry columns, sun 24 degrees", "rays": 10000000, "seed": 0,
  "sun": {"elevation": 24.0, "diameter": 0.53}, "light": {"index": 1.31}, "scattering": {"crystals": 1},
  "population": [
    {"name": "plates", "weight": 1.0, "crystal": {"shape": "prism", "ratio": 5.0, "faces": [1, 1, 1, 1, 1, 1]},
     "orientation": {"preset": "plate", "tilt": 1.0}},
    {"name": "pyramids", "weight": 0.2,
     "crystal": {"shape": "pyramid", "ratio": 1.0, "miller": [1, 0, 1], "caps": [1.0, 0.5]},
     "orientation": {"zenith": {"law": "gauss", "mean": 90.0, "sd": 2.0}, "roll": {"law": "uniform"}}}],
  "view": {"projection": "equidistant", "elevation": 24.0, "azimuth": 0.0, "roll": 0.0, "field": 180.0}
})",
                                   "example.json");
  EXPECT_EQ(json.title1, toml.title1);
  EXPECT_EQ(json.rays, toml.rays);
  EXPECT_EQ(json.sunDiameter, toml.sunDiameter);
  EXPECT_EQ(json.light.index, toml.light.index);
  // Stops the test before the loop would index past the end of the shorter TOML list.
  ASSERT_EQ(json.populations.size(), toml.populations.size());
  for (std::size_t i = 0; i < json.populations.size(); ++i) {
    EXPECT_EQ(json.populations[i].name, toml.populations[i].name);
    EXPECT_EQ(json.populations[i].weight, toml.populations[i].weight);
    EXPECT_EQ(json.populations[i].crystal, toml.populations[i].crystal);
    // Covers both ways to an orientation: the plates get theirs from a preset and a tilt, the
    // pyramids from two laws plus the default azimuth.
    EXPECT_EQ(json.populations[i].orientation, toml.populations[i].orientation);
  }
  EXPECT_EQ(json.view.field, toml.view.field);
}

// A population's paths as written, for convex crystals and class presets, from TOML and JSON.
TEST(SceneRead, PopulationPaths) {
  // Three cases in one file: a population with neither crystal nor orientation, a class preset,
  // and a population without paths.
  const Scene toml = readSceneToml(
      "[sun]\nelevation = 20\n[[population]]\npaths = [\"3-5\", \"!1-*\"]\n"
      "[[population]]\npreset = \"class\"\nclass = 2\nratio = 5\npaths = [\"=1-3\", \"3-*-5\"]\n[[population]]\n",
      "s.toml");
  ASSERT_EQ(toml.populations.size(), 3u);
  // The patterns are checked while reading but stored as text, so the leading "!" here and the "="
  // below are still in the strings.
  EXPECT_EQ(toml.populations[0].paths, (std::vector<std::string>{"3-5", "!1-*"}));
  EXPECT_EQ(toml.populations[1].paths, (std::vector<std::string>{"=1-3", "3-*-5"}));
  // Leaving the key out gives an empty list. Writing paths = [] is an error instead, see
  // PathsEmpty.
  EXPECT_TRUE(toml.populations[2].paths.empty());
  const Scene json = readSceneJson(R"({"sun": {"elevation": 20}, "population": [{"paths": ["3-5", "!1-*"]}]})", "s.json");
  EXPECT_EQ(json.populations[0].paths, toml.populations[0].paths);
}

struct Fault {
  // Becomes the last part of the test's name through the generator at the end of the table.
  // GoogleTest wants these names unique and made of letters, digits and underscores only.
  const char* name;
  const char* text;
  // The complete message, in the form file:line:column: key path: fault. A change of wording in
  // the reader, or a new key in an "allowed here" list, means changing the entries here too.
  const char* message;
};

// GoogleTest finds this by argument-dependent lookup and prints the entry's name with it; without
// it a failing parameter would be shown as the raw bytes of the struct.
void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class SceneFaults : public testing::TestWithParam<Fault> {};

TEST_P(SceneFaults, OneLineWithPositionKeyAndFault) {
  try {
    readSceneToml(GetParam().text, "s.toml");
    // Reached only when the reader accepts the text. Without it, a fault that is no longer
    // detected would pass unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const SceneError& e) {
    // The conversion to std::string makes this a comparison of characters; two const char* would
    // be compared by address.
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}

// A sun and one plain population, for faults elsewhere.
#define SUN "[sun]\nelevation = 20\n"
#define POP "[[population]]\n"

INSTANTIATE_TEST_SUITE_P(
    Table, SceneFaults,
    testing::Values(
        Fault{"NotToml", "rays = = 3\n", "s.toml:1:8: Error while parsing value: could not determine value type"},
        Fault{"UnknownKeyWithNearest", SUN POP "[population.orientaton]\npreset = \"plate\"\n",
              "s.toml:4:13: population.orientaton: unknown key; did you mean orientation? (allowed here: name weight paths "
              "preset crystal orientation)"},
        Fault{"UnknownTopKey", SUN POP "colour = 1\n",
              "s.toml:4:1: population.colour: unknown key (allowed here: name weight paths preset crystal orientation)"},
        Fault{"MisspeltSun", "[sunn]\nelevation = 3\n",
              "s.toml:1:2: sunn: unknown key; did you mean sun? (allowed here: title rays seed sun light scattering "
              "population view chart)"},
        Fault{"SunOutOfRange", "[sun]\nelevation = 95\n" POP, "s.toml:2:13: sun.elevation: 95 must lie within -90 ... 90 degrees"},
        Fault{"SunMissing", POP, "s.toml:1:1: sun: missing: [sun] with the sun's elevation"},
        Fault{"WrongType", "[sun]\nelevation = \"high\"\n" POP, "s.toml:2:13: sun.elevation: a number is needed, not a string"},
        Fault{"NoPopulation", SUN, "s.toml:1:1: population: missing: a scene needs at least one [[population]]"},
        Fault{"ThirteenPopulations", SUN POP POP POP POP POP POP POP POP POP POP POP POP POP,
              "s.toml:3:1: population: an array of 1 to 12 values is needed, not of 13"},
        Fault{"NegativeWeight", SUN POP "weight = -1\n", "s.toml:4:10: population.weight: -1 must lie within 0 ... 1e+38"},
        Fault{"WeightsAllZero", SUN POP "weight = 0\n" POP "weight = 0\n", "s.toml:3:1: population.weight: the weights sum to zero"},
        Fault{"NegativeSd", SUN POP "[population.orientation]\nzenith = { law = \"gauss\", mean = 0, sd = -1 }\n",
              "s.toml:5:42: population.orientation.zenith.sd: -1 must lie within 0 ... 1e+06"},
        Fault{"UnknownLaw", SUN POP "[population.orientation]\nzenith = { law = \"normal\", mean = 0, sd = 1 }\n",
              "s.toml:5:18: population.orientation.zenith.law: \"normal\" is not one of fixed uniform gauss laplace sphere"},
        Fault{"KeyOfAnotherLaw", SUN POP "[population.orientation]\nzenith = { law = \"gauss\", mean = 0, scale = 1 }\n",
              "s.toml:5:37: population.orientation.zenith.scale: unknown key (allowed here: law mean sd)"},
        Fault{"SphereOnlyForZenith", SUN POP "[population.orientation]\nroll = { law = \"sphere\" }\n",
              "s.toml:5:16: population.orientation.roll.law: sphere is the zenith angle's law only"},
        Fault{"UniformBackwards", SUN POP "[population.crystal]\nratio = { law = \"uniform\", min = 2, max = 1 }\n",
              "s.toml:5:37: population.crystal.ratio.max: must not be below min"},
        Fault{"RatioTooThin", SUN POP "[population.crystal]\nratio = 0.0001\n",
              "s.toml:5:9: population.crystal.ratio: 0.0001 must lie within 0.001 ... 1e+06"},
        Fault{"CapAboveApex", SUN POP "[population.crystal]\nshape = \"pyramid\"\ncaps = [1.5, 0]\n",
              "s.toml:6:9: population.crystal.caps: 1.5 must lie within 0 ... 1"},
        Fault{"CapsOfAPrism", SUN POP "[population.crystal]\ncaps = [1, 1]\n",
              "s.toml:5:1: population.crystal.caps: only a crystal of shape = \"pyramid\" has caps"},
        Fault{"MillerNoPyramid", SUN POP "[population.crystal]\nshape = \"pyramid\"\nmiller = [1, 0, 0]\n",
              "s.toml:6:10: population.crystal.miller: {h k l} makes a pyramid only with l not 0 and h, k not both 0"},
        Fault{"MillerNotWhole", SUN POP "[population.crystal]\nshape = \"pyramid\"\nmiller = [1, 0.5, 1]\n",
              "s.toml:6:14: population.crystal.miller: a whole number is needed, not 0.5"},
        Fault{"FiveFaces", SUN POP "[population.crystal]\nfaces = [1, 1, 1, 1, 1]\n",
              "s.toml:5:9: population.crystal.faces: an array of 6 values is needed, not of 5"},
        Fault{"TiltWithoutPreset", SUN POP "[population.orientation]\ntilt = 2\n",
              "s.toml:5:1: population.orientation.tilt: tilt is the spread of a preset's tilt: give a preset"},
        Fault{"ClassTwice", SUN POP "preset = \"class\"\nclass = 2\nratio = 5\n" POP "preset = \"class\"\nclass = 2\nratio = 4\n",
              "s.toml:9:9: population.class: class 2 is given twice; each class once"},
        Fault{"ClassRatio", SUN POP "preset = \"class\"\nclass = 8\nratio = 200\nhvar1 = 2\nhvar3 = 2\n",
              "s.toml:6:9: population.ratio: 200 must be at most 100: a middle part that thin is almost never entered"},
        Fault{"ClassEndRatio", SUN POP "preset = \"class\"\nclass = 9\nratio = 1\nhvar1 = 1.2\nhvar3 = 2\n",
              "s.toml:7:9: population.hvar1: 1.2 must be above 1.2316"},
        Fault{"ClassEndMissing", SUN POP "preset = \"class\"\nclass = 10\nratio = 1\nhvar1 = 2\n",
              "s.toml:3:1: population.hvar3: missing: class 10 needs it"},
        Fault{"EndOfASimpleClass", SUN POP "preset = \"class\"\nclass = 3\nratio = 1\nhvar1 = 2\n",
              "s.toml:7:1: population.hvar1: only the composite classes 8 ... 11 have end parts"},
        Fault{"ClassWithCrystal", SUN POP "preset = \"class\"\nclass = 1\nratio = 1\n[population.crystal]\n",
              "s.toml:7:13: population.crystal: unknown key (allowed here: name weight paths preset class ratio ang1 ang2 hvar1 "
              "hvar3)"},
        Fault{"ClassOutOfRange", SUN POP "preset = \"class\"\nclass = 12\n",
              "s.toml:5:9: population.class: 12 must lie within 1 ... 11"},
        Fault{"OrientationPresetAtPopulation", SUN POP "preset = \"plate\"\n",
              "s.toml:4:10: population.preset: \"plate\" is not a population preset (only \"class\"); orientation presets go in "
              "[population.orientation]"},
        Fault{"CrystalsAndTau", SUN POP "[scattering]\ncrystals = 2\ntau = 1\n",
              "s.toml:6:1: scattering.tau: give crystals or tau, not both"},
        Fault{"TooManyCrystals", SUN POP "[scattering]\ncrystals = 200\n",
              "s.toml:5:12: scattering.crystals: 200 must lie within 0 ... 199"},
        Fault{"TwoLights", SUN POP "[light]\nindex = 1.31\nspectrum = \"solar\"\n",
              "s.toml:6:1: light.spectrum: give one of index, spectrum, wavelengths"},
        Fault{"Wavelength", SUN POP "[light]\nwavelengths = [300]\n",
              "s.toml:5:16: light.wavelengths: 300 must lie within 380 ... 780 nm"},
        Fault{"Projection", SUN POP "[view]\nprojection = \"fisheye\"\n",
              "s.toml:5:14: view.projection: \"fisheye\" is not one of gnomonic equidistant equal-area stereographic"},
        Fault{"GnomonicField", SUN POP "[view]\nprojection = \"gnomonic\"\nfield = 180\n",
              "s.toml:6:9: view.field: 180 must lie within 0.001 ... 179 degrees (gnomonic)"},
        Fault{"ChartArea", SUN POP "[chart]\narea = [1, -1, -0.5, 0.5]\n",
              "s.toml:5:16: chart.area: upper bound vmax = -0.5 must lie within 1e-30 ... 1e+30: it sets the scale"},
        Fault{"ChartCode", SUN POP "[chart]\npostscript = \"yes\"\n",
              "s.toml:5:14: chart.postscript: a whole number is needed, not a string"},
        Fault{"LongTitle", "title = \"" "0123456789012345678901234567890123456789012345678901234567890123456789012345678901" "\"\n" SUN POP,
              "s.toml:1:9: title: a title line holds at most 80 characters, not 82"},
        Fault{"Seed", "seed = 70000\n" SUN POP, "s.toml:1:8: seed: 70000 must lie within 0 ... 65535"},
        Fault{"Rays", "rays = -1\n" SUN POP, "s.toml:1:8: rays: -1 must lie within 0 ... 2147483647"},
        Fault{"AccentAfterAValue", SUN POP "weight = 1\xC3\xA9\n",
              "s.toml:4:11: characters beyond ASCII belong in strings and comments only"},
        Fault{"AccentInAKey", "\xC3\xA9l\xC3\xA9vation = 1\n", "s.toml:1:1: characters beyond ASCII belong in strings and comments only"},
        Fault{"Date", "rays = 1979-05-27\n" SUN POP, "s.toml:1:8: rays: a whole number is needed, not a date or null"},
        // A population's paths are checked as --path's patterns, each over one of its crystals.
        Fault{"PathNotAFace", SUN POP "paths = [\"1-3\", \"3-9\"]\n",
              "s.toml:4:17: population.paths: \"3-9\": 9 is not a face (1-8, 13-18, 23-28)"},
        Fault{"PathSyntax", SUN POP "preset = \"class\"\nclass = 2\nratio = 5\npaths = [\"3--5\"]\n",
              "s.toml:7:10: population.paths: \"3--5\": a face number or '*' expected at \"-5\""},
        Fault{"PathOfTwoCrystals", SUN POP "paths = [\"3>3-5\"]\n",
              "s.toml:4:10: population.paths: \"3>3-5\": a population's paths are through its own crystal, one at a time: "
              "no '>'"},
        Fault{"PathWithAPopulation", SUN POP "name = \"plates\"\npaths = [\"plates:1-3\"]\n",
              "s.toml:5:10: population.paths: \"plates:1-3\": a population's paths are its own: no population name"},
        Fault{"PathsNotAList", SUN POP "paths = \"1-3\"\n", "s.toml:4:9: population.paths: an array is needed, not a string"},
        Fault{"PathsEmpty", SUN POP "paths = []\n",
              "s.toml:4:9: population.paths: an array of 1 to 32 values is needed, not of 0"},
        Fault{"PathNotAString", SUN POP "paths = [13]\n", "s.toml:4:10: population.paths: a string is needed, not an integer"}),
    [](const testing::TestParamInfo<Fault>& i) { return std::string(i.param.name); });

TEST(SceneRead, JsonFaultsNameTheKeyPath) {
  // Turns the outcome into a string so that each case is a single comparison. Accepted text yields
  // "no error", which matches none of the expected messages.
  auto message = [](const char* text) {
    try {
      readSceneJson(text, "s.json");
    } catch (const SceneError& e) {
      // The text is copied because what() points into the exception, which is gone once the
      // handler is left.
      return std::string(e.what());
    }
    return std::string("no error");
  };
  // The JSON is well formed, so the fault is found by key and the message has no line or column.
  // Only a syntax error, as in the next case, gives a position.
  EXPECT_EQ(message(R"({"sun": {"elevation": 20}, "population": [{"orientaton": {}}]})"),
            "s.json: population.orientaton: unknown key; did you mean orientation? (allowed here: name weight paths preset "
            "crystal orientation)");
  EXPECT_EQ(message("{\"sun\": {\"elevation\": 20},\n \"population\": [}"),
            "s.json:2:17: syntax error while parsing value - unexpected '}'; expected '[', '{', or a literal");
  EXPECT_EQ(message("[1, 2]"), "s.json: a scene is a JSON object");
  // The largest double is about 1.8e308, so 1e999 fails while the number is parsed, before the
  // range check on rays could see it.
  EXPECT_EQ(message("{\"rays\": 1e999}"), "s.json: number overflow parsing '1e999'");
  // One object around 100 arrays makes 101 levels, well over the limit of 64. The brackets
  // balance, so depth is the only fault in the nesting. The temporary string lives until the call
  // returns, which keeps c_str() valid.
  EXPECT_EQ(message((std::string(100, '[') + std::string(100, ']')).insert(0, "{\"a\": ").append("}").c_str()),
            "s.json: nested more than 64 deep");
}

TEST(SceneRead, EditDistance) {
  // One inserted letter, the missing i. This is the misspelling for which the fault tests expect
  // "did you mean orientation?".
  EXPECT_EQ(editDistance("orientaton", "orientation"), 1u);
  EXPECT_EQ(editDistance("", "abc"), 3u);
  // Two substitutions, k to s and e to i, and one added g.
  EXPECT_EQ(editDistance("kitten", "sitting"), 3u);
}

}  // namespace
