// The command line of iceray parsed into the run's Settings.
#include "iceray/cli.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

using iceray::Settings;

struct Parsed {
  iceray::CommandLine cl;
  std::string err;
};

Parsed parse(std::vector<const char*> args) {
  args.insert(args.begin(), "iceray");
  std::ostringstream out, err;
  Parsed p{iceray::parseCommandLine(static_cast<int>(args.size()), args.data(), out, err), {}};
  p.err = err.str();
  return p;
}

TEST(IcerayCommandLine, NoOptionsGiveTheDefaults) {
  const Parsed p = parse({});
  ASSERT_FALSE(p.cl.exitStatus);
  const Settings& s = p.cl.settings;
  EXPECT_EQ(s.parPath(), "iceray.par");
  EXPECT_FALSE(s.parFile);
  EXPECT_FALSE(s.rays);
  EXPECT_EQ(s.progress, Settings::Progress::Auto);
  EXPECT_EQ(s.threads, 0);
  EXPECT_TRUE(s.showProgress(true));
  EXPECT_FALSE(s.showProgress(false));
}

TEST(IcerayCommandLine, EveryOptionReachesItsSetting) {
  const Parsed p = parse({"-p", "x/y.par", "--rays=10M", "--progress", "-j", "3"});
  ASSERT_FALSE(p.cl.exitStatus) << p.err;
  const Settings& s = p.cl.settings;
  EXPECT_EQ(s.parPath(), "x/y.par");
  EXPECT_EQ(s.rays, 10000000);
  EXPECT_TRUE(s.showProgress(false));
  EXPECT_EQ(s.threads, 3);
}

TEST(IcerayCommandLine, QuietHidesTheProgressEvenOnATerminal) {
  const Parsed p = parse({"--quiet"});
  EXPECT_FALSE(p.cl.settings.showProgress(true));
}

TEST(IcerayCommandLine, ThreadsAutoAndZeroMeanEveryCore) {
  for (const char* v : {"auto", "0"}) {
    const Parsed p = parse({"--threads", v});
    ASSERT_FALSE(p.cl.exitStatus) << p.err;
    EXPECT_EQ(p.cl.settings.threads, iceray::kAllCores) << v;
  }
  EXPECT_EQ(parse({"-j", "1024"}).cl.settings.threads, 1024);
  EXPECT_EQ(parse({"-j", "1025"}).cl.exitStatus, 2);
}

TEST(IcerayCommandLine, FontFilesStartBesideTheParameterFile) {
  Settings s;
  s.parFile = "halo/plates.par";
  const auto files = iceray::fontFiles(s);
  ASSERT_GE(files.size(), 2u);
  EXPECT_EQ(files[0], "halo/helvb.fon");
  EXPECT_EQ(files[1], "helvb.fon");
}

}  // namespace
