// File units: CR LF records, LF or CR LF input, the two open modes, rewriting, close, and the
// error reports of OPEN, READ, WRITE and CLOSE.
#include <gtest/gtest.h>

#include <sstream>

#include "helpers.h"

namespace textio::test {
namespace {

TEST(FileUnits, RecordsEndWithCrLf) {
  Files f;
  const std::string ps = f.dir.file("iceray.ps");
  f.io.open(9, ps, OpenMode::OpenOrCreate);
  f.io.write(9, Format("(A)"), {"%!PS"});
  f.io.write(9, Format("(F7.2,F7.2,A)"), {12.5f, -3.25f, " M"});
  f.io.writeFree(9, {"x", 1});
  f.io.write(9, Format("(A)"), {""});
  f.io.close(9);
  EXPECT_FALSE(f.io.isOpen(9));
  EXPECT_EQ(slurp(ps), "%!PS\r\n  12.50  -3.25 M\r\n x          1\r\n\r\n");
}

// A record built field by field and written whole has the bytes of the formatted write, in a file
// and on the console, including asterisks for a value that does not fit.
TEST(FileUnits, RecordsWrittenWholeMatchFormattedWrites) {
  const float values[][2] = {{12.5f, -3.25f}, {0.005f, -0.004f}, {9999.99f, 123456.0f}, {-0.0f, 1e-9f}};
  Files formatted, whole;
  const std::string a = formatted.dir.file("chart.ps"), b = whole.dir.file("chart.ps");
  formatted.io.open(9, a, OpenMode::OpenOrCreate);
  whole.io.open(9, b, OpenMode::OpenOrCreate);
  for (const auto& v : values) {
    char rec[16];
    putFixedField(std::span(rec, 7), 2, v[0]);
    putFixedField(std::span(rec + 7, 7), 2, v[1]);
    rec[14] = ' ';
    rec[15] = 'M';
    for (const int unit : {9, kConsole}) {
      formatted.io.write(unit, Format("(F7.2,F7.2,A)"), {v[0], v[1], " M"});
      whole.io.writeRecord(unit, std::string_view(rec, 16));
    }
  }
  formatted.io.close(9);
  whole.io.close(9);
  EXPECT_EQ(slurp(a), slurp(b));
  EXPECT_NE(slurp(b).find("******* M"), std::string::npos);
  EXPECT_EQ(formatted.out.str(), whole.out.str());
}

TEST(FileUnits, OpenOrCreateRewritesFromTheStart) {
  Files f;
  const std::string path = f.dir.file("iceray.ray");
  std::string old;
  for (int i = 0; i < 1000; ++i) old += "old line " + std::to_string(i) + "\r\n";
  spit(path, old);
  f.io.open(8, path, OpenMode::OpenOrCreate);
  for (int i = 0; i < 3; ++i) f.io.write(8, Format("(I3)"), {i});
  EXPECT_EQ(f.run([] {}), 0);  // the end of the run closes the unit
  EXPECT_EQ(slurp(path), "  0\r\n  1\r\n  2\r\n");
}

TEST(FileUnits, OpenOrCreateWithoutWritesKeepsOrCreates) {
  Files f;
  const std::string existing = f.dir.file("iceray.out");
  spit(existing, "kept\r\n");
  f.io.open(2, existing, OpenMode::OpenOrCreate);
  f.io.close(2);
  EXPECT_EQ(slurp(existing), "kept\r\n");
  const std::string fresh = f.dir.file("fresh.out");
  f.io.open(2, fresh, OpenMode::OpenOrCreate);
  f.io.close(2);
  EXPECT_TRUE(std::filesystem::exists(fresh));
  EXPECT_EQ(slurp(fresh), "");
}

TEST(FileUnits, InputLineEnds) {
  Files f;
  const std::string path = f.dir.file("iceray.par");
  spit(path, "title one\r\ntitle two\n1 2 3\r\n\n4.5\r\nlast");
  f.io.open(1, path, OpenMode::Existing);
  Text<10> t1, t2, last;
  std::int32_t a = 0, b = 0;
  float c = 0;
  f.io.read(1, Format("(A)"), {t1});
  f.io.read(1, Format("(A)"), {t2});
  f.io.readFree(1, {a, b});
  f.io.readFree(1, {c});
  f.io.read(1, Format("(A)"), {last});
  EXPECT_EQ(t1.view(), "title one ");
  EXPECT_EQ(t2.view(), "title two ");
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 4.5f);
  EXPECT_EQ(last.view(), "last      ");
  EXPECT_EQ(f.run([&] { f.io.read(1, Format("(A)"), {last}); }), 1);
  EXPECT_EQ(f.err.str(), "\r\nrun-time error F6501: READ(" + path + ")\r\n- end of file encountered\r\n");
}

TEST(FileUnits, LongFilesAndLongRecordsCrossTheBuffers) {
  Files f;
  const std::string path = f.dir.file("big.txt");
  const std::string longText(100000, 'q');
  f.io.open(3, path, OpenMode::OpenOrCreate);
  for (int i = 0; i < 20000; ++i) f.io.write(3, Format("(I6)"), {i});
  f.io.write(3, Format("(A)"), {longText});
  f.io.close(3);
  f.io.open(3, path, OpenMode::Existing);
  std::int32_t v = -1;
  for (int i = 0; i < 20000; ++i) {
    f.io.readFree(3, {v});
    ASSERT_EQ(v, i);
  }
  std::string back(100000, ' ');
  f.io.read(3, Format("(A)"), {std::span<char>(back)});
  EXPECT_EQ(back, longText);
  f.io.close(3);
}

TEST(FileUnits, RecordsReadCountsEveryRecordConsumed) {
  Files f;
  const std::string path = f.dir.file("iceray.par");
  spit(path, "t1\nt2\n\n\n1 2\n3\nlabel\nx\n");
  f.io.open(1, path, OpenMode::Existing);
  EXPECT_EQ(f.io.recordsRead(1), 0);
  f.io.read(1, Format("(/)"), {});
  EXPECT_EQ(f.io.recordsRead(1), 2);
  std::int32_t v[3];
  f.io.readFree(1, {std::span<std::int32_t>(v)});  // skips the two empty records
  EXPECT_EQ(f.io.recordsRead(1), 6);
  f.io.readFree(1, {});
  EXPECT_EQ(f.io.recordsRead(1), 7);
  EXPECT_EQ(f.io.recordsRead(5), 0);
}

TEST(FileUnits, ReopeningReadsFromTheStart) {
  Files f;
  const std::string path = f.dir.file("p.par");
  spit(path, "1\n2\n");
  std::int32_t a = 0;
  f.io.open(1, path, OpenMode::Existing);
  f.io.readFree(1, {a});
  f.io.open(1, path, OpenMode::Existing);  // an open unit is closed first
  f.io.readFree(1, {a});
  EXPECT_EQ(a, 1);
  f.io.close(1);
  f.io.close(1);  // closing a closed unit does nothing
}

TEST(FileErrors, Reports) {
  {
    Files f;
    const std::string path = f.dir.file("fernplot.par");
    EXPECT_EQ(f.run([&] { f.io.open(1, path, OpenMode::Existing); }), 1);
    EXPECT_EQ(f.err.str(), "\r\nrun-time error F6416: OPEN(" + path + ")\r\n- file not found\r\n");
  }
  {
    Files f;
    const std::string path = f.dir.file("iceray.par");
    spit(path, "1 2\n");
    std::int32_t a, b, c;
    EXPECT_EQ(f.run([&] {
      f.io.open(1, path, OpenMode::Existing);
      f.io.readFree(1, {a, b, c});
    }),
              1);
    EXPECT_EQ(f.err.str(), "\r\nrun-time error F6501: READ(" + path + ")\r\n- end of file encountered\r\n");
  }
  {
    Files f;
    const std::string path = f.dir.file("iceray.par");
    spit(path, "1.5\n");
    std::int32_t a;
    EXPECT_EQ(f.run([&] {
      f.io.open(1, path, OpenMode::Existing);
      f.io.readFree(1, {a});
    }),
              1);
    EXPECT_EQ(f.err.str(), "\r\nrun-time error F6502: READ(" + path + ")\r\n- invalid integer\r\n");
  }
  {
    Files f;
    EXPECT_EQ(f.run([&] { f.io.open(4, f.dir.file(""), OpenMode::OpenOrCreate); }), 1);
    EXPECT_NE(f.err.str().find("run-time error F6417: OPEN("), std::string::npos);
  }
  {
    Files f;
    EXPECT_EQ(f.run([&] { f.io.write(7, Format("(A)"), {"x"}); }), 1);
    EXPECT_EQ(f.err.str(), "\r\nrun-time error F6420: WRITE(7)\r\n- unit not open\r\n");
  }
}

TEST(FileErrors, FullDiskIsReportedWhenTheRecordsGoOut) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  {
    Files f;
    EXPECT_EQ(f.run([&] {
      f.io.open(9, "/dev/full", OpenMode::OpenOrCreate);
      f.io.write(9, Format("(A)"), {"x"});
      f.io.close(9);
    }),
              1);
    EXPECT_EQ(f.err.str(),
              "\r\nrun-time error F6419: CLOSE(/dev/full)\r\n- cannot write file (disk full or write-protected)\r\n");
  }
  {
    Files f;
    const std::string line(1000, 'p');
    EXPECT_EQ(f.run([&] {
      f.io.open(9, "/dev/full", OpenMode::OpenOrCreate);
      for (int i = 0; i < 1000; ++i) f.io.write(9, Format("(A)"), {line});
    }),
              1);
    EXPECT_EQ(f.err.str(),
              "\r\nrun-time error F6419: WRITE(/dev/full)\r\n- cannot write file (disk full or write-protected)\r\n");
  }
  {
    Files f;  // records still buffered at the end of the run
    EXPECT_EQ(f.run([&] {
      f.io.open(9, "/dev/full", OpenMode::OpenOrCreate);
      f.io.write(9, Format("(A)"), {"x"});
    }),
              1);
    EXPECT_NE(f.err.str().find("F6419: CLOSE(/dev/full)"), std::string::npos);
  }
}

}  // namespace
}  // namespace textio::test
