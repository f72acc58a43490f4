// Trace codes and the records of iceray.ray.
#include <gtest/gtest.h>

#include <vector>

#include "iceray/iceray_fixture.h"
#include "iceray/films/chart/tracefile.h"

namespace {

using icetest::IcerayFixture;

// The expected numbers fit two sums. With Tri 0 the code is 100*imult + 10*ktyp + face, so 2, 3
// and 1 give 231, and 12, 1 and 4 give 1214. With a part number it is 100*ktyp + 10*Tri + face, so
// 10, 3 and 8 give 1038.
TEST(TraceCode, SimpleAndCompositeCrystals) {
  struct Case {
    std::int32_t imult, ktyp;
    std::int16_t Tri, face;
    std::int32_t code;
  } cases[] = {
      {2, 3, 0, 1, 231},    // second crystal of class 3, face 1
      {1, 9, 2, 5, 925},    // composite class 9, part 2, face 5
      {1, 10, 3, 8, 1038},  // four digits
      {12, 1, 0, 4, 1214},  // twelfth simple crystal
  };
  for (const auto& c : cases) {
    IcerayFixture f;
    f.p->s.viewst.imult = c.imult;
    f.p->s.crystst.ktyp = c.ktyp;
    f.p->s.crystst.Tri = c.Tri;
    EXPECT_EQ(iceray::traceCode(f.p->s, c.face), c.code);
  }
}

struct RecordFixture : IcerayFixture {
  // Opens the unit directly instead of through openTraceFile, so the file holds nothing but the
  // record under test and no header lines.
  RecordFixture() { io.open(iceray::kRayUnit, "iceray.ray", textio::OpenMode::OpenOrCreate); }
  std::string write(std::int32_t loop1, int ncodes) {
    std::vector<std::int32_t> codes;
    for (int i = 0; i < ncodes; ++i) codes.push_back(100 + i);
    iceray::writeTraceRecord(io, 1, loop1, codes);
    // The unit is closed before the file is read back, so a fixture can write one record.
    io.close(iceray::kRayUnit);
    return dir.read("iceray.ray");
  }
};

TEST(TraceRecord, RayWithoutCrystalHasNumbersOnly) {
  RecordFixture f;
  EXPECT_EQ(f.write(17, 0), "    1     17\r\n");
}

TEST(TraceRecord, TwoCodes) {
  RecordFixture f;
  // The two numbers take 5 and 7 columns, then come two blanks and four columns for each code.
  EXPECT_EQ(f.write(5, 2), "    1      5   100 101\r\n");
}

TEST(TraceRecord, MoreThan48CodesRestartTheFormat) {
  RecordFixture f;
  // 50 codes are three full lines of 16 plus two left over.
  const std::string r = f.write(3, 50);
  std::string line1 = "    1      3  ";
  for (int i = 0; i < 16; ++i) line1 += std::to_string(100 + i).insert(0, " ");
  // 14 blanks cover the columns of the two numbers and the two blanks after them (5 + 7 + 2), so
  // the codes line up under the first line.
  std::string line2 = std::string(14, ' ');
  for (int i = 16; i < 32; ++i) line2 += " " + std::to_string(100 + i);
  std::string line3 = std::string(14, ' ');
  for (int i = 32; i < 48; ++i) line3 += " " + std::to_string(100 + i);
  // The 49th code goes into the I4 field after the first blank, the 50th into the I7 field.
  const std::string line4 = "  148    149";
  EXPECT_EQ(r, line1 + "\r\n" + line2 + "\r\n" + line3 + "\r\n" + line4 + "\r\n");
}

TEST(TraceRecord, HeaderRecords) {
  IcerayFixture f;
  f.p->d.title1 = "one";
  f.p->d.title2 = "two";
  iceray::openTraceFile(f.io, f.p->d.title1, f.p->d.title2);
  f.io.close(iceray::kRayUnit);
  // Titles are padded with blanks to 80 characters, here 3 + 77.
  const std::string expected = "one" + std::string(77, ' ') + "\r\n" + "two" + std::string(77, ' ') + "\r\n" +
                               "lfn loopnumber trace(sequence of" + std::string(22, ' ') +
                               "imult/population/crystal face)\r\n";
  EXPECT_EQ(f.dir.read("iceray.ray"), expected);
}

}  // namespace
