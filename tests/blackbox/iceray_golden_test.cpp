// Replay of whole PostScript runs of the bundled examples (20 000 rays each): the charts must stay
// the same file, byte for byte, whatever the code does to get there faster. The digests were taken
// from a run of the straight-line implementation; a change here means the simulation's results
// changed and needs a reason.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "blackbox/run_program.h"

namespace {

// 64-bit FNV-1a.
std::uint64_t digest(const std::string& s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string withRays(std::string par, const std::string& nray) {
  // Line 20 holds the number of rays.
  std::size_t pos = 0;
  for (int line = 1; line < 20; ++line) pos = par.find('\n', pos) + 1;
  const std::size_t end = par.find('\n', pos);
  return par.replace(pos, end - pos, nray);
}

struct Golden {
  const char* example;
  std::uint64_t digest;
  std::size_t bytes;
};

class IcerayGolden : public testing::TestWithParam<Golden> {};

TEST_P(IcerayGolden, ChartIsUnchanged) {
  const Golden& g = GetParam();
  blackbox::ScratchDir dir;
  const std::string par =
      blackbox::slurp(std::string(ICEHALO_SOURCE_DIR) + "/examples/" + g.example + "/iceray.par");
  dir.write("iceray.par", withRays(par, "20000"));
  const auto r = blackbox::run(ICEHALO_ICERAY_BIN, dir, "");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string ps = dir.read("iceray.ps");
  EXPECT_EQ(ps.size(), g.bytes);
  EXPECT_EQ(digest(ps), g.digest) << std::hex << digest(ps);
}

INSTANTIATE_TEST_SUITE_P(Examples, IcerayGolden,
                         testing::Values(Golden{"columns", 18039686978875999828ull, 323808}, Golden{"plates", 3715696350857426332ull, 216744}, Golden{"parry", 8984016477914266461ull, 279492},
                                         Golden{"pyramids", 2876437534028186576ull, 262338}, Golden{"layer", 15317303733800572484ull, 219912}),
                         [](const testing::TestParamInfo<Golden>& i) { return std::string(i.param.example); });

}  // namespace
