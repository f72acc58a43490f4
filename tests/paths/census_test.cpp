// The census: counts per class, the cap and "other", merging in block order, the report.
#include <gtest/gtest.h>

#include <string>

#include "iceray/paths/census.h"
#include "iceray/paths/notation.h"
#include "iceray/paths/symmetry.h"

namespace iceray::paths {
namespace {

Path K(const std::string& text) { return canonical(*parsePath(text)); }

void add(CensusBlock& b, const std::string& path, double deviationDeg, int times = 1) {
  const Path k = K(path);
  for (int i = 0; i < times; ++i)
    b.add(k, hashOf(k), static_cast<std::int32_t>(deviationDeg * 1e6), k.reflectedOnly());
}

// The block's cache of recent tags: tags sharing a cache slot keep their own classes, and after
// clear() a tag remembered from before finds its class afresh, never the old index.
TEST(CensusBlock, TagCacheNeverReturnsAStaleClass) {
  const Path a = K("1-3"), b = K("3-5");
  CensusBlock blk;
  EXPECT_EQ(blk.add(7, keyOf(a), a, 11, 1000, false), 0);
  EXPECT_EQ(blk.add(7 + 256, keyOf(b), b, 12, 1000, false), 1);  // the same cache slot
  EXPECT_EQ(blk.add(7, keyOf(a), a, 11, 1000, false), 0);
  EXPECT_EQ(blk.classOf(7 + 256, keyOf(b), b, 12), 1);
  EXPECT_EQ(blk.add(0, keyOf(b), b, 12, 1000, false), 1);  // tag 0: the table only
  EXPECT_EQ(blk.entries()[0].stats.rays, 2);
  EXPECT_EQ(blk.entries()[1].stats.rays, 2);
  blk.clear();
  EXPECT_EQ(blk.add(7 + 256, keyOf(b), b, 12, 1000, false), 0);
  ASSERT_EQ(blk.entries().size(), 1u);
  EXPECT_EQ(toString(blk.entries()[0].key), "3-5");
  EXPECT_EQ(blk.add(7, keyOf(a), a, 11, 1000, false), 1);
  EXPECT_EQ(toString(blk.entries()[1].key), "1-3");
}

TEST(Census, CountsAndSortsClassesByTheirRays) {
  CensusBlock b1, b2;
  add(b1, "3-5", 22.0, 3);
  add(b1, "1-3", 46.0);
  add(b2, "4-6", 24.0);  // the class of 3-5
  add(b2, "3", 90.0, 2);
  Census c;
  std::vector<std::int32_t> remap;
  c.merge(b1, remap);
  c.merge(b2, remap);
  const auto rows = c.rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(toString(rows[0].key), "3-5");
  EXPECT_EQ(rows[0].stats.rays, 4);
  EXPECT_EQ(rows[0].stats.minDeviation, 22000000);
  EXPECT_EQ(rows[0].stats.maxDeviation, 24000000);
  EXPECT_EQ(toString(rows[1].key), "3");
  EXPECT_EQ(rows[1].stats.reflectedOnly, 2);
  EXPECT_EQ(c.rays(), 7);
  EXPECT_EQ(c.csv(parameterFilePopulations()),
            "rank,path,population,rays,share,reflected_only,mean_deviation,min_deviation,max_deviation\n"
            "1,3-5,class1,4,0.571429,0.000000,22.500,22.000,24.000\n"
            "2,3,class1,2,0.285714,1.000000,90.000,90.000,90.000\n"
            "3,1-3,class1,1,0.142857,0.000000,46.000,46.000,46.000\n"
            ",other,,0,0.000000,0.000000,,,\n");
  const std::string json = c.json(parameterFilePopulations(), "\"sky\"");
  EXPECT_NE(json.find("{\"path\": \"3-5\", \"population\": \"class1\", \"rays\": 4, \"share\": 0.571429"), std::string::npos);
  EXPECT_NE(json.find("\"other\": {\"rays\": 0"), std::string::npos);
}

TEST(Census, ClassesPastTheCapAreOtherInBlockOrder) {
  // More distinct classes than the cap: the first ones met in block order are kept.
  Census c;
  std::vector<std::int32_t> remap;
  std::int64_t total = 0;
  std::size_t distinct = 0;
  for (int blk = 0; blk < 4 && distinct <= Census::kMaxClasses + 10; ++blk) {
    CensusBlock b;
    // Three-crystal paths "a>b>c" of single faces: 20^3 classes up to symmetry per crystal... fewer;
    // use long paths of prism faces to make many classes.
    for (int i = 0; i < 4096; ++i) {
      Path p;
      p.enterCrystal(1, 0);
      int x = blk * 4096 + i;
      for (int d = 0; d < 7; ++d) {
        p.addFace(static_cast<std::uint8_t>(3 + x % 6));
        x /= 6;
      }
      const Path k = canonical(p);
      b.add(k, hashOf(k), 1000, false);
      ++total;
    }
    distinct += b.entries().size();
    c.merge(b, remap);
  }
  EXPECT_EQ(c.classes().size(), Census::kMaxClasses);
  EXPECT_GT(c.other().rays, 0);
  std::int64_t sum = c.other().rays;
  for (const auto& r : c.rows()) sum += r.stats.rays;
  EXPECT_EQ(sum, total);
  EXPECT_EQ(c.rays(), total);
}

TEST(Census, MergedBlocksGiveTheSameReportHoweverTheRaysWereCut) {
  // The same rays in one block or in two: the same bytes.
  CensusBlock whole, first, second;
  const char* paths[] = {"3-5", "1-3", "3-5", "3-1", "3", "1-3-2", "3-5", "5-3"};
  for (int i = 0; i < 8; ++i) {
    add(whole, paths[i], 20.0 + i);
    add(i < 3 ? first : second, paths[i], 20.0 + i);
  }
  Census a, b;
  std::vector<std::int32_t> remap;
  a.merge(whole, remap);
  b.merge(first, remap);
  b.merge(second, remap);
  EXPECT_EQ(a.csv(parameterFilePopulations()), b.csv(parameterFilePopulations()));
  first.clear();
  EXPECT_EQ(first.entries().size(), 0u);
  add(first, "3-5", 1.0);
  EXPECT_EQ(first.entries().size(), 1u);
  EXPECT_EQ(first.rays(), 1);
}

TEST(Census, DeviationOfDirections) {
  const float sun[3] = {0.0f, 1.0f, 0.0f};
  const float same[3] = {0.0f, 1.0f, 0.0f}, side[3] = {1.0f, 0.0f, 0.0f}, back[3] = {0.0f, -1.0f, 0.0f};
  EXPECT_EQ(deviationMicroDegrees(same, sun), 0);
  // Within the single-precision acos (pi/2 and pi rounded to floats: a few micro-degrees).
  EXPECT_NEAR(deviationMicroDegrees(side, sun), 90000000, 10);
  EXPECT_NEAR(deviationMicroDegrees(back, sun), 180000000, 10);
}

}  // namespace
}  // namespace iceray::paths
