// The command-line conventions both programs share: counts as users type them, the outcome of a
// parse (help, version, refusal), and the places the font file is looked for.
#include "cli/conventions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

struct CountCase {
  const char* text;
  std::int64_t value;  // -1: refused
  const char* error = "";
};

class ParseCount : public testing::TestWithParam<CountCase> {};

TEST_P(ParseCount, ValueOrReason) {
  const auto& c = GetParam();
  const cli::Count got = cli::parseCount(c.text, 2147483647);
  if (c.value >= 0) {
    ASSERT_TRUE(got.value.has_value()) << got.error;
    EXPECT_EQ(*got.value, c.value);
  } else {
    EXPECT_FALSE(got.value.has_value()) << *got.value;
    EXPECT_EQ(got.error, c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseCount,
    testing::Values(CountCase{"0", 0}, CountCase{"300000", 300000}, CountCase{"+12", 12}, CountCase{"007", 7},
                    CountCase{"2_000_000", 2000000}, CountCase{"1e7", 10000000}, CountCase{"1E7", 10000000},
                    CountCase{"2.5e6", 2500000}, CountCase{"1e+3", 1000}, CountCase{"1200e-2", 12},
                    CountCase{"10k", 10000}, CountCase{"10K", 10000}, CountCase{"10M", 10000000},
                    CountCase{"1.5M", 1500000}, CountCase{"2G", 2000000000}, CountCase{".5k", 500},
                    CountCase{"2147483647", 2147483647}, CountCase{"2.147483647G", 2147483647},
                    CountCase{"0e400", 0}, CountCase{"1e400", -1, "\"1e400\" is larger than 2147483647"},
                    CountCase{"2147483648", -1, "\"2147483648\" is larger than 2147483647"},
                    CountCase{"3G", -1, "\"3G\" is larger than 2147483647"},
                    CountCase{"99999999999999999999999", -1, "\"99999999999999999999999\" is larger than 2147483647"},
                    CountCase{"1e10", -1, "\"1e10\" is larger than 2147483647"},
                    CountCase{"-5", -1, "\"-5\" is negative"}, CountCase{"-1e3", -1, "\"-1e3\" is negative"},
                    CountCase{"1.5", -1, "\"1.5\" is not a whole number"},
                    CountCase{"1e-1", -1, "\"1e-1\" is not a whole number"},
                    CountCase{"", -1, "\"\" is not a whole number (for example 300000, 3e5, 300k, 300_000)"},
                    CountCase{"3OOOOO", -1, "\"3OOOOO\" is not a whole number (for example 300000, 3e5, 300k, 300_000)"},
                    CountCase{"_1", -1, "\"_1\" is not a whole number (for example 300000, 3e5, 300k, 300_000)"},
                    CountCase{"1__0", -1, "\"1__0\" is not a whole number (for example 300000, 3e5, 300k, 300_000)"},
                    CountCase{"10_", -1, "\"10_\" is not a whole number (for example 300000, 3e5, 300k, 300_000)"},
                    CountCase{"10m", -1, "\"10m\" is not a whole number (for example 300000, 3e5, 300k, 300_000)"},
                    CountCase{"10kk", -1, "\"10kk\" is not a whole number (for example 300000, 3e5, 300k, 300_000)"},
                    CountCase{"1e", -1, "\"1e\" is not a whole number (for example 300000, 3e5, 300k, 300_000)"},
                    CountCase{"e3", -1, "\"e3\" is not a whole number (for example 300000, 3e5, 300k, 300_000)"},
                    CountCase{" 5", -1, "\" 5\" is not a whole number (for example 300000, 3e5, 300k, 300_000)"},
                    CountCase{"0x10", -1, "\"0x10\" is not a whole number (for example 300000, 3e5, 300k, 300_000)"}));

TEST(ParseCount, HonoursTheGivenLimit) {
  EXPECT_EQ(cli::parseCount("6", 6).value, 6);
  EXPECT_EQ(cli::parseCount("7", 6).error, "\"7\" is larger than 6");
}

struct Outcome {
  std::optional<int> status;
  std::string out, err;
};

Outcome parse(std::vector<const char*> args) {
  CLI::App app("test program", "prog");
  int n = 0;
  app.add_option("-n", n, "a number");
  app.set_version_flag("--version", "prog 1.0");
  args.insert(args.begin(), "prog");
  std::ostringstream out, err;
  Outcome o;
  o.status = cli::parse(app, static_cast<int>(args.size()), args.data(), out, err);
  o.out = out.str();
  o.err = err.str();
  return o;
}

TEST(Parse, HelpAndVersionGoToStandardOutputWithStatusZero) {
  const Outcome h = parse({"--help"});
  EXPECT_EQ(h.status, 0);
  EXPECT_NE(h.out.find("Usage: prog [OPTIONS]"), std::string::npos) << h.out;
  EXPECT_EQ(h.err, "");
  const Outcome v = parse({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "prog 1.0\n");
}

TEST(Parse, RefusalIsOneLineAndTheHintWithStatusTwo) {
  const Outcome o = parse({"-x"});
  EXPECT_EQ(o.status, cli::kUsageError);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "prog: The following argument was not expected: -x\nTry 'prog --help' for the options.\n");
}

TEST(Parse, GoodCommandLineGoesOn) {
  EXPECT_EQ(parse({"-n", "4"}).status, std::nullopt);
  EXPECT_EQ(parse({}).status, std::nullopt);
}

TEST(FontSearchPath, BesideTheFileThenHereThenInstalled) {
  const auto path = cli::fontSearchPath("some/dir/x.par", "helvb.fon");
  ASSERT_GE(path.size(), 3u);
  EXPECT_EQ(path[0], "some/dir/helvb.fon");
  EXPECT_EQ(path[1], "helvb.fon");
  EXPECT_EQ(path.back(), std::string(ICEHALO_SOURCE_DIR) + "/examples/helvb.fon");
}

TEST(FontSearchPath, AFileInTheCurrentDirectoryGivesNoDuplicate) {
  const auto path = cli::fontSearchPath("x.par", "helvb.fon");
  EXPECT_EQ(path[0], "helvb.fon");
  EXPECT_EQ(std::count(path.begin(), path.end(), "helvb.fon"), 1);
}

}  // namespace
