// The progress line: its text, when it is drawn and cleared, and that a disabled one writes nothing.
#include "iceray/app/progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using iceray::Progress;

TEST(ProgressText, CountsPerCentRateAndTimeLeft) {
  EXPECT_EQ(Progress::text(0, 1000, 0.0), "0 of 1000 rays, 0 %");
  EXPECT_EQ(Progress::text(250000, 1000000, 0.25), "250000 of 1000000 rays, 25 %, 1 M rays/s, 0:01 left");
  EXPECT_EQ(Progress::text(1234567, 10000000, 1.0), "1234567 of 10000000 rays, 12 %, 1.23 M rays/s, 0:07 left");
  // A parallel run's first call comes with a block done: the rate counts from there.
  EXPECT_EQ(Progress::text(4096, 10000000, 0.001, 4096), "4096 of 10000000 rays, 0 %");
  EXPECT_EQ(Progress::text(1004096, 10000000, 1.0, 4096), "1004096 of 10000000 rays, 10 %, 1 M rays/s, 0:09 left");
  EXPECT_EQ(Progress::text(50000, 200000000, 1.0), "50000 of 200000000 rays, 0 %, 50 k rays/s, 1:06:39 left");
  EXPECT_EQ(Progress::text(0, 0, 1.0), "0 of 0 rays");
}

// Runs `rays` updates as the ray loop does (before each ray, with the rays finished so far).
void drive(Progress& p, std::int64_t rays) {
  for (std::int64_t done = 0; done < rays; ++done) p.update(done, rays);
  p.finish();
}

TEST(Progress, DisabledWritesNothing) {
  std::ostringstream err;
  Progress p(err, false, true);
  p.clearBeforeConsoleLines(20000);
  drive(p, 50000);
  EXPECT_EQ(err.str(), "");
}

TEST(Progress, FirstDrawAtTheFirstClockLookThenClearedAtTheEnd) {
  std::ostringstream err;
  Progress p(err, true);
  for (std::int64_t done = 0; done < 4096; ++done) p.update(done, 10000);
  EXPECT_EQ(err.str(), "");
  p.update(4096, 10000);
  const std::string line = err.str();
  EXPECT_EQ(line.rfind("\x1b" "7 4096 of 10000 rays, 40 %", 0), 0u) << line;
  EXPECT_EQ(line.substr(line.size() - 5), "\x1b[K\x1b" "8");
  p.finish();
  EXPECT_EQ(err.str(), line + "\x1b[K");
  p.finish();  // nothing shown any more: nothing to clear
  EXPECT_EQ(err.str(), line + "\x1b[K");
}

TEST(Progress, NothingShownNothingCleared) {
  std::ostringstream err;
  Progress p(err, true);
  drive(p, 4000);  // the run ends before the first clock look
  EXPECT_EQ(err.str(), "");
}

// With standard output on the terminal the line makes room for each console line and is drawn
// again right after it, whatever the clock says.
TEST(Progress, MakesRoomForConsoleLinesOnTheSameTerminal) {
  std::ostringstream err;
  Progress p(err, true, true);
  p.clearBeforeConsoleLines(20000);
  for (std::int64_t done = 0; done <= 19999; ++done) p.update(done, 40000);
  const std::string before = err.str();
  ASSERT_NE(before.find("4096 of 40000"), std::string::npos);
  EXPECT_EQ(before.substr(before.size() - 3), "\x1b[K") << "cleared before ray 20000 writes its count";
  p.update(20000, 40000);
  EXPECT_NE(err.str().find("20000 of 40000 rays, 50 %", before.size()), std::string::npos) << err.str();
}

TEST(Progress, ConsoleLinesDoNotMatterWhenStandardOutputIsElsewhere) {
  std::ostringstream err;
  Progress p(err, true, false);
  p.clearBeforeConsoleLines(20000);
  for (std::int64_t done = 0; done <= 20000; ++done) p.update(done, 40000);
  EXPECT_EQ(err.str().find("20000 of 40000"), std::string::npos) << err.str();
}

}  // namespace
