// A write does no heap allocation once its unit is set up: counted through the global operator new
// of this test program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>

#include "helpers.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace textio::test {
namespace {

TEST(Allocation, FormattedAndFreeWritesAllocateNothing) {
  ScratchDir dir;
  std::istringstream in;
  std::ostringstream out, err;
  TextIO io(in, out, err);
  io.open(9, dir.file("iceray.ps"), OpenMode::OpenOrCreate);
  const Format point("(F7.2,F7.2,A)");
  const Format histogram("(/,/,5X,'Number of events',/,(3X,10I6),/)");
  std::int32_t bins[20] = {};
  const Format background("(F5.2,F5.2,F5.2,2X,A)");
  Text<31> record;
  // the first write sets up the unit's buffer, the first internal write its record storage
  io.write(9, point, {1.0f, 2.0f, " M"});
  writeInternal(record, background, {0.0f, 0.0f, 0.0f, ""});
  counting = true;
  for (int i = 0; i < 100000; ++i) io.write(9, point, {static_cast<float>(i) * 0.01f, -1.5f, " M"});
  io.write(9, histogram, {std::span<const std::int32_t>(bins)});
  io.writeFree(9, {"loop", 20000, 1.5f, 0.25});
  writeInternal(record, background, {0.3f, 0.5f, 1.0f, "setrgbcolor"});
  counting = false;
  EXPECT_EQ(allocations.load(), 0);
  io.close(9);
}

}  // namespace
}  // namespace textio::test
