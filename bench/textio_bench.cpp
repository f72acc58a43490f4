// Text layer throughput: the PostScript point record (F7.2,F7.2,A) written to a file unit through
// its format and built field by field, the same record as an internal write, single Fw.d fields, and a free-form read of a parameter line.
#include <benchmark/benchmark.h>

#include <sstream>

#include "textio/fields.h"
#include "textio/reader.h"
#include "textio/textio.h"

namespace {

using namespace textio;

// Writes point records of changing values to a file unit on /dev/null; write(io, x, y) writes one.
template <class Write>
void pointRecords(benchmark::State& state, Write write) {
  std::istringstream in;
  std::ostringstream out, err;
  TextIO io(in, out, err);
  io.open(9, "/dev/null", OpenMode::OpenOrCreate);
  float x = 10.0f;
  float y = 13.5f;
  for (auto _ : state) {
    write(io, x, y);
    x += 0.37f;
    y += 0.11f;
    if (x > 300.0f) x = 10.0f;
    if (y > 200.0f) y = 13.5f;
  }
  io.close(9);
  state.SetItemsProcessed(state.iterations());
}

void BM_PointRecordToFile(benchmark::State& state) {
  const Format point("(F7.2,F7.2,A)");
  pointRecords(state, [&](TextIO& io, float x, float y) { io.write(9, point, {x, y, " M"}); });
}
BENCHMARK(BM_PointRecordToFile);

// The same record as the chart writes it: two fields put side by side, the record written whole.
void BM_PointRecordWhole(benchmark::State& state) {
  pointRecords(state, [](TextIO& io, float x, float y) {
    char rec[16];
    putFixedField(std::span(rec, 7), 2, x);
    putFixedField(std::span(rec + 7, 7), 2, y);
    rec[14] = ' ';
    rec[15] = 'M';
    io.writeRecord(9, std::string_view(rec, 16));
  });
}
BENCHMARK(BM_PointRecordWhole);

void BM_PointRecordInternal(benchmark::State& state) {
  const Format point("(2F7.2,A)");
  Text<16> rec;
  float x = 10.0f;
  for (auto _ : state) {
    writeInternal(rec, point, {x, 123.45f, " M"});
    benchmark::DoNotOptimize(rec);
    x += 0.37f;
    if (x > 300.0f) x = 10.0f;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PointRecordInternal);

void BM_FixedFieldFloat(benchmark::State& state) {
  char buf[8];
  float x = 0.001f;
  for (auto _ : state) {
    detail::putFixed(buf, 7, 2, x);
    benchmark::DoNotOptimize(buf);
    x += 0.37f;
    if (x > 300.0f) x = -300.0f;
  }
}
BENCHMARK(BM_FixedFieldFloat);

void BM_FixedFieldDouble(benchmark::State& state) {
  char buf[12];
  double x = 0.001;
  for (auto _ : state) {
    detail::putFixed(buf, 10, 4, x);
    benchmark::DoNotOptimize(buf);
    x += 0.37;
    if (x > 300.0) x = -300.0;
  }
}
BENCHMARK(BM_FixedFieldDouble);

void BM_FreeReadElevenReals(benchmark::State& state) {
  const std::string line = "1.0 0.5 0 0 0 0 0 0.25 0 0 1.5e-2\n";
  float v[11];
  const InItem items[] = {std::span<float>(v)};
  for (auto _ : state) {
    detail::StringSource src(line);
    detail::readFree(items, src);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_FreeReadElevenReals);

void BM_FormatParse(benchmark::State& state) {
  for (auto _ : state) {
    Format f("(/,/,5X,'Number of events with 0,1,2,...internal reflections',/,(3X,10I6),/)");
    benchmark::DoNotOptimize(&f);
  }
}
BENCHMARK(BM_FormatParse);

}  // namespace

BENCHMARK_MAIN();
