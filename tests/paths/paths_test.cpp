// The path value, its notation, the symmetry classes, patterns and the classifier's memo.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "iceray/paths/classifier.h"
#include "iceray/paths/facenumbers.h"
#include "iceray/paths/notation.h"
#include "iceray/paths/pattern.h"
#include "iceray/paths/symmetry.h"

namespace iceray::paths {
namespace {

Path P(const std::string& text) {
  std::string error;
  const auto p = parsePath(text, &error);
  EXPECT_TRUE(p) << text << ": " << error;
  return p.value_or(Path{});
}

TEST(PathNotation, PrintsWhatItParses) {
  for (const char* t : {"3", "3-5", "1-3-2", "13-25", "3>3-5", "1-3>4-8-6>2", "28-27-26"})
    EXPECT_EQ(toString(P(t)), t);
}

TEST(PathNotation, RefusesWhatIsNoPath) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "empty path"},
      {"9", "\"9\" is not a face (1-8, 13-18, 23-28)"},
      {"3-", "\"3-\": a face number expected at \"\""},
      {"3+5", "\"3+5\": '-' or '>' expected at \"+5\""},
      {"0", "\"0\" is not a face (1-8, 13-18, 23-28)"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parsePath(c.text, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(PathValue, KeepsCrystalsPopulationsAndTruncation) {
  Path p;
  p.enterCrystal(3, 4);
  p.addFace(5);
  p.enterCrystal(1, 7);
  p.addFace(2);
  EXPECT_EQ(toString(p), "3-5>1-2");
  EXPECT_EQ(p.crystals, 2);
  EXPECT_EQ(populationsOf(p, parameterFilePopulations()), "class5>class8");
  // A restart drops the present crystal's faces only.
  p.restartCrystal(4);
  EXPECT_EQ(toString(p), "3-5>4");
  Path q;
  q.enterCrystal(3, 0);
  for (int k = 0; k < 40; ++k) q.addFace(static_cast<std::uint8_t>(3 + k % 6));
  EXPECT_EQ(q.n, kMaxPathEntries);
  EXPECT_TRUE(q.truncated);
  EXPECT_EQ(toString(q).substr(toString(q).size() - 4), "-...");
}

TEST(PathValue, ReflectedOnlyIsOneFacePerCrystal) {
  EXPECT_TRUE(P("3").reflectedOnly());
  EXPECT_TRUE(P("3>1").reflectedOnly());
  EXPECT_FALSE(P("3-5").reflectedOnly());
  EXPECT_FALSE(P("3>3-5").reflectedOnly());
  EXPECT_FALSE(Path{}.reflectedOnly());
}

TEST(Symmetry, GroupActsOnFaceNumbers) {
  // Every element maps faces to faces, one to one, and keeps the kind of face.
  for (int g = 0; g < kSymmetries; ++g) {
    std::set<int> images;
    for (int f = 1; f <= 28; ++f) {
      if (!isFace(f)) continue;
      const int h = transformFace(static_cast<std::uint8_t>(f), g);
      EXPECT_TRUE(isFace(h)) << f << " under " << g;
      EXPECT_EQ(h <= 2, f <= 2);
      EXPECT_EQ(h >= 3 && h <= 8, f >= 3 && f <= 8);
      images.insert(h);
    }
    EXPECT_EQ(images.size(), 20u);
  }
  // Turn by 60 degrees: 3 -> 4, 8 -> 3, 13 -> 14; mirror through face 3's normal: 4 <-> 8, 5 <-> 7;
  // end swap: 1 <-> 2, 13 <-> 23.
  EXPECT_EQ(transformFace(3, 1), 4);
  EXPECT_EQ(transformFace(8, 1), 3);
  EXPECT_EQ(transformFace(13, 1), 14);
  EXPECT_EQ(transformFace(4, 6), 8);
  EXPECT_EQ(transformFace(5, 6), 7);
  EXPECT_EQ(transformFace(6, 6), 6);
  EXPECT_EQ(transformFace(1, 12), 2);
  EXPECT_EQ(transformFace(13, 12), 23);
  EXPECT_EQ(transformFace(4, 12), 4);
}

TEST(Symmetry, ClassesHaveOneCanonicalForm) {
  const struct {
    const char* path;
    const char* canonical;
  } cases[] = {
      {"3-5", "3-5"},   {"4-6", "3-5"},     {"8-4", "3-5"},     {"5-3", "3-5"},   {"7-5", "3-5"},
      {"3-6", "3-6"},   {"4-3", "3-4"},     {"1-3", "1-3"},     {"2-7", "1-3"},   {"3-1", "3-1"},
      {"6-2", "3-1"},   {"1-5-2", "1-3-2"}, {"3-8-6", "3-4-6"}, {"23-25", "13-15"}, {"4-18", "3-15"},
      {"6", "3"},       {"2", "1"},         {"4-6>5-1", "3-5>3-1"}, {"8-4>6-8", "3-5>3-5"},
  };
  for (const auto& c : cases) EXPECT_EQ(toString(canonical(P(c.path))), c.canonical) << c.path;
  // 22-degree paths (prism faces 120 degrees apart) form one class of 12 paths.
  std::set<std::string> members;
  for (int a = 3; a <= 8; ++a)
    for (int b = 3; b <= 8; ++b) {
      Path p = P(std::to_string(a) + "-" + std::to_string(b));
      if (sameClass(p, P("3-5"))) members.insert(toString(p));
    }
  EXPECT_EQ(members.size(), 12u);
  EXPECT_TRUE(members.count("8-4") && members.count("4-6") && members.count("6-4"));
  EXPECT_FALSE(sameClass(P("1-3"), P("3-1")));
}

TEST(Pattern, MatchesByClassExactlyAndWithRuns) {
  const PopulationNames names = parameterFilePopulations();
  const struct {
    const char* pattern;
    const char* path;
    bool match;
  } cases[] = {
      {"3-5", "3-5", true},      {"3-5", "4-6", true},        {"3-5", "8-4", true},     {"3-5", "3-4", false},
      {"3-5", "3-5-7", false},   {"=3-5", "3-5", true},       {"=3-5", "4-6", false},   {"=3-5", "5-3", false},
      {"1-3", "2-5", true},      {"1-3", "3-1", false},       {"3-1", "6-2", true},     {"3-*-5", "3-5", true},
      {"3-*-5", "3-1-5", true},  {"3-*-5", "4-2-8-6", true},  {"3-*-5", "3-4", false},  {"1-*", "1", true},
      {"1-*", "2-4-1", true},    {"1-*", "3-1", false},       {"*", "3-4-5-6", true},   {"*-1", "5-2", true},
      {"3", "7", true},          {"3", "1", false},           {"3>3-5", "6>7-5", true}, {"3>3-5", "3-5", false},
      {"3-5", "3-5>3", false},   {"*>*", "3-5>1-3", true},    {"=1-3-2", "1-3-2", true}, {"=1-3-2", "2-3-1", false},
      {"13-15", "24-26", true},  {"13-15", "3-5", false},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto q = Pattern::parse(c.pattern, names, &error);
    ASSERT_TRUE(q) << c.pattern << ": " << error;
    EXPECT_EQ(q->matches(P(c.path)), c.match) << c.pattern << " on " << c.path;
  }
}

TEST(Pattern, PopulationsAndExclusions) {
  const PopulationNames names = {"plates", "columns"};
  Path plate = P("3-5"), column = P("3-5");
  column.population[0] = 1;
  const auto q = Pattern::parse("plates:3-5", names, nullptr);
  ASSERT_TRUE(q);
  EXPECT_TRUE(q->matches(plate));
  EXPECT_FALSE(q->matches(column));

  Selection s;
  EXPECT_TRUE(s.passes(plate));  // an empty selection lets everything through
  s.add(*Pattern::parse("1-3", names, nullptr));
  s.add(*Pattern::parse("3-5", names, nullptr));
  s.add(*Pattern::parse("!columns:*", names, nullptr));
  EXPECT_TRUE(s.passes(plate));
  EXPECT_FALSE(s.passes(column));
  EXPECT_TRUE(s.passes(P("2-4")));
  EXPECT_FALSE(s.passes(P("3-4")));
  Selection only;
  only.add(*Pattern::parse("!3-5", names, nullptr));
  EXPECT_FALSE(only.passes(P("4-6")));
  EXPECT_TRUE(only.passes(P("1-3")));
}

TEST(Pattern, RefusesWhatIsNoPattern) {
  const PopulationNames names = {"plates"};
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "\"\": no faces"},
      {"!", "\"!\": no faces"},
      {"3-9", "\"3-9\": 9 is not a face (1-8, 13-18, 23-28)"},
      {"3--5", "\"3--5\": a face number or '*' expected at \"-5\""},
      {"3 5", "\"3 5\": '-' expected at \" 5\""},
      {"discs:3-5", "\"discs:3-5\": unknown population \"discs\" (the populations are plates)"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(Pattern::parse(c.text, names, &error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

TEST(FaceNumbers, ParameterFileCrystals) {
  // Simple crystals keep their numbers; composite parts map onto caps, joints onto nothing.
  EXPECT_EQ(parameterFileFace(5, 0), 5);
  EXPECT_EQ(parameterFileFace(1, 0), 1);
  EXPECT_EQ(parameterFileFace(1, 1), 1);
  EXPECT_EQ(parameterFileFace(2, 1), 0);
  EXPECT_EQ(parameterFileFace(4, 1), 14);
  EXPECT_EQ(parameterFileFace(1, 2), 0);
  EXPECT_EQ(parameterFileFace(2, 2), 0);
  EXPECT_EQ(parameterFileFace(7, 2), 7);
  EXPECT_EQ(parameterFileFace(1, 3), 2);
  EXPECT_EQ(parameterFileFace(2, 3), 0);
  const int bottom[6] = {25, 24, 23, 28, 27, 26};
  for (int f = 3; f <= 8; ++f) EXPECT_EQ(parameterFileFace(static_cast<std::int16_t>(f), 3), bottom[f - 3]);
}

// The packed key of the per-ray lookups: equal exactly when the paths are, whatever the stale
// entries and populations past the used ones, and apart at every word boundary of the entries.
TEST(PathKey, EqualExactlyWhenThePathsAre) {
  std::vector<Path> paths;
  paths.push_back(P("3-5"));
  Path restarted;  // "3-5" over the stale faces 7 and 8 of a crystal begun afresh
  restarted.enterCrystal(3, 0);
  for (const std::uint8_t f : {5, 7, 8}) restarted.addFace(f);
  restarted.restartCrystal(3);
  restarted.addFace(5);
  paths.push_back(restarted);
  Path stalePopulation = P("3-5");
  stalePopulation.population[3] = 9;
  paths.push_back(stalePopulation);
  paths.push_back(P("3-5>3"));
  Path otherPopulation = P("3-5>3");
  otherPopulation.population[1] = 1;
  paths.push_back(otherPopulation);
  // Paths of 9, 17 and 24 entries differing in their last one only, and one past the limit.
  for (const int n : {9, 17, kMaxPathEntries, kMaxPathEntries + 1})
    for (const std::uint8_t last : {4, 6}) {
      Path p;
      p.enterCrystal(3, 0);
      for (int i = 1; i < n - 1; ++i) p.addFace(static_cast<std::uint8_t>(i % 2 == 0 ? 3 : 5));
      p.addFace(last);
      paths.push_back(p);
    }
  // Nine crystals: the ninth shares the eighth's population slot.
  Path nine;
  for (int c = 0; c < 9; ++c) nine.enterCrystal(3, static_cast<std::uint8_t>(c));
  paths.push_back(nine);
  nine.population[kMaxPathCrystals - 1] = 0;
  paths.push_back(nine);
  for (const Path& a : paths)
    for (const Path& b : paths) {
      EXPECT_EQ(keyOf(a) == keyOf(b), a == b) << toString(a) << " vs " << toString(b);
      if (a == b) {
        EXPECT_EQ(slotHash(keyOf(a)), slotHash(keyOf(b)));
      }
    }
  EXPECT_TRUE(restarted == paths[0]);
  // A face past the limit marks the path truncated, its entries unchanged.
  Path full = paths[paths.size() - 5];
  ASSERT_EQ(full.n, kMaxPathEntries);
  Path over = full;
  over.addFace(3);
  EXPECT_FALSE(keyOf(full) == keyOf(over));
}

// The memo by packed key: a path over stale entries gets the verdict (and the tag) of the equal
// clean path; different paths get different tags, one path keeps its tag while it stays memoised.
TEST(Classifier, MemoTagsNameOnePathEach) {
  const Classifier c(Selection{}, {});
  Path restarted;
  restarted.enterCrystal(4, 0);
  restarted.addFace(8);
  restarted.restartCrystal(4);
  restarted.addFace(6);
  const Verdict a = c.classify(P("4-6")), b = c.classify(restarted), d = c.classify(P("3-5"));
  EXPECT_EQ(toString(b.key), "3-5");
  EXPECT_NE(a.tag, 0u);
  EXPECT_EQ(a.tag, b.tag);
  EXPECT_NE(a.tag, d.tag);  // the same class, another raw path
  EXPECT_EQ(a.packedKey, d.packedKey);
  EXPECT_EQ(c.compute(P("4-6")).tag, 0u);
}

TEST(Classifier, MemoAgreesWithTheVerdictComputedAfresh) {
  const PopulationNames names = parameterFilePopulations();
  Selection filter;
  filter.add(*Pattern::parse("3-5", names, nullptr));
  std::vector<Pattern> layers = {*Pattern::parse("1-3", names, nullptr), *Pattern::parse("!3-5", names, nullptr)};
  const Classifier c(filter, layers);
  const Classifier other(Selection{}, {});
  // Many paths, more than the memo holds, twice over, with another classifier in between.
  for (int round = 0; round < 2; ++round) {
    for (int a = 1; a <= 8; ++a)
      for (int b = 1; b <= 8; ++b)
        for (int k = 3; k <= 8; ++k) {
          Path p;
          p.enterCrystal(static_cast<std::uint8_t>(a), 0);
          p.addFace(static_cast<std::uint8_t>(b));
          if (k != 3) p.addFace(static_cast<std::uint8_t>(k));
          const Verdict v = c.classify(p), w = c.compute(p);
          EXPECT_EQ(v.pass, w.pass);
          EXPECT_EQ(v.layers, w.layers);
          EXPECT_EQ(v.key, w.key);
          EXPECT_TRUE(other.classify(p).pass);
        }
  }
  Path p = P("4-6");
  EXPECT_TRUE(c.classify(p).pass);
  EXPECT_EQ(c.classify(p).layers, 0u);
  EXPECT_EQ(toString(c.classify(p).key), "3-5");
  EXPECT_EQ(c.classify(P("2-8")).layers, 3u);
}

// The selections of a scene's populations: each crystal of a path against its population's
// selection as a path of its own; populations without one, and rays that met no crystal, pass.
TEST(Classifier, PopulationSelectionsApplyCrystalByCrystal) {
  const PopulationNames names = {"columns", "plates"};
  std::vector<Selection> pops(2);
  pops[1].add(*Pattern::parse("1-3", names, nullptr));
  pops[1].add(*Pattern::parse("!=1-5", names, nullptr));
  auto path = [](const std::string& text, std::initializer_list<std::uint8_t> populations) {
    Path p = P(text);
    std::size_t c = 0;
    for (std::uint8_t q : populations) p.population[c++] = q;
    return p;
  };
  const struct {
    Path p;
    bool pass;
  } cases[] = {
      {path("1-3", {1}), true},           {path("1-4", {1}), true},   // the class of 1-3
      {path("1-5", {1}), false},          {path("3-5", {1}), false},  // excluded; not selected
      {path("3-5", {0}), true},           {path("1-3-2", {0}), true},  // columns: no selection
      {path("3-5>1-3", {0, 1}), true},    {path("1-3>3-5", {0, 1}), false},
      {path("1-3>1-3", {1, 1}), true},    {path("1-3>3-5", {1, 1}), false},
      {Path{}, true},                                                 // no crystal met
  };
  const Classifier c(Selection{}, {}, pops);
  EXPECT_TRUE(c.filters());
  for (const auto& k : cases) EXPECT_EQ(c.compute(k.p).pass, k.pass) << toString(k.p);
  // With --path beside it, a ray must pass both.
  Selection filter;
  filter.add(*Pattern::parse("*>*", names, nullptr));
  const Classifier both(filter, {}, pops);
  EXPECT_FALSE(both.compute(path("1-3", {1})).pass);
  EXPECT_TRUE(both.compute(path("3-5>1-3", {0, 1})).pass);
  EXPECT_FALSE(both.compute(path("3-5>3-5", {0, 1})).pass);
  EXPECT_FALSE(Classifier(Selection{}, {}, std::vector<Selection>(2)).filters());
}

}  // namespace
}  // namespace iceray::paths
