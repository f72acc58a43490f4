// The command line of iceray parsed into the run's Settings.
#include "iceray/app/cli.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

using iceray::Settings;

// Keeps the text of the error stream beside the parse result, so a failed assertion can print why
// the arguments were refused.
struct Parsed {
  iceray::CommandLine cl;
  std::string err;
};

Parsed parse(std::vector<const char*> args) {
  // The parser expects the program name first, as in argv, so callers list the options alone.
  args.insert(args.begin(), "iceray");
  std::ostringstream out, err;
  Parsed p{iceray::parseCommandLine(static_cast<int>(args.size()), args.data(), out, err), {}};
  // The error text is taken after the parse has finished; while p is being initialised it is still
  // an empty string.
  p.err = err.str();
  return p;
}

TEST(IcerayCommandLine, NoOptionsGiveTheDefaults) {
  const Parsed p = parse({});
  // An empty exit status means that the run should go on. It is asserted first, since the settings
  // are of interest in that case.
  ASSERT_FALSE(p.cl.exitStatus);
  const Settings& s = p.cl.settings;
  EXPECT_EQ(s.parPath(), "iceray.par");
  // The default path comes from parPath(); parFile itself stays empty, so a file named by the user
  // can be told from the default.
  EXPECT_FALSE(s.parFile);
  EXPECT_FALSE(s.rays);
  EXPECT_EQ(s.progress, Settings::Progress::Auto);
  EXPECT_EQ(s.threads, 0);
  // In the Auto state the answer follows the argument, which says whether output goes to a
  // terminal. --progress and --quiet override it in the tests below.
  EXPECT_TRUE(s.showProgress(true));
  EXPECT_FALSE(s.showProgress(false));
}

TEST(IcerayCommandLine, EveryOptionReachesItsSetting) {
  // Mixes the ways of giving a value: a short option with a separate word and a long one with an
  // equals sign. The suffix M multiplies by a million, so 10M is 10000000.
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
  // 1024 is the largest thread count accepted; one more ends with status 2.
  EXPECT_EQ(parse({"-j", "1024"}).cl.settings.threads, 1024);
  EXPECT_EQ(parse({"-j", "1025"}).cl.exitStatus, 2);
}

TEST(IcerayCommandLine, PolarisationOptions) {
  using P = Settings::Polarisation;
  struct Case {
    std::vector<const char*> args;
    P model;
    bool birefringence;
  };
  // --birefringence switches to the physical model by itself when no model is named, and the order
  // of the two options makes no difference.
  for (const Case& c : {Case{{}, P::Carried, false},
                        Case{{"--polarisation", "physical"}, P::Physical, false},
                        Case{{"--polarisation=carried"}, P::Carried, false},
                        Case{{"--birefringence"}, P::Physical, true},
                        Case{{"--birefringence", "--polarisation", "physical"}, P::Physical, true},
                        Case{{"--polarisation", "physical", "--birefringence"}, P::Physical, true}}) {
    const Parsed p = parse(c.args);
    ASSERT_FALSE(p.cl.exitStatus) << p.err;
    EXPECT_EQ(p.cl.settings.polarisation, c.model) << c.args.size();
    EXPECT_EQ(p.cl.settings.birefringence, c.birefringence) << c.args.size();
  }
  const Parsed files = parse({"--stokes", "a.fits", "--polarisation-image", "b.png"});
  ASSERT_FALSE(files.cl.exitStatus) << files.err;
  EXPECT_EQ(files.cl.settings.stokesFile, "a.fits");
  EXPECT_EQ(files.cl.settings.polarisationImage, "b.png");
  EXPECT_FALSE(parse({}).cl.settings.stokesFile);
  EXPECT_FALSE(parse({}).cl.settings.polarisationImage);
}

TEST(IcerayCommandLine, PolarisationFaultsExitWithTwo) {
  struct Case {
    std::vector<const char*> args;
    const char* message;
  };
  // Model names are compared with their case. Naming the carried model explicitly clashes with
  // --birefringence, whereas leaving the model out does not. The last case lacks its value, and
  // the message is checked just for the option's name.
  for (const Case& c : {Case{{"--polarisation", "Physical"}, "iceray: --polarisation: \"Physical\" is not carried or physical"},
                        Case{{"--polarisation", "carried", "--birefringence"}, "iceray: --birefringence: needs --polarisation physical"},
                        Case{{"--stokes"}, "--stokes"}}) {
    const Parsed p = parse(c.args);
    EXPECT_EQ(p.cl.exitStatus, 2) << c.message;
    EXPECT_NE(p.err.find(c.message), std::string::npos) << p.err;
  }
}

TEST(IcerayCommandLine, FontFilesStartBesideTheParameterFile) {
  Settings s;
  s.parFile = "halo/plates.par";
  const auto files = iceray::fontFiles(s);
  // Asserted because the two lines below index the list. More candidates may follow; the test
  // fixes the first two, the parameter file's directory and then the current one.
  ASSERT_GE(files.size(), 2u);
  EXPECT_EQ(files[0], "halo/helvb.fon");
  EXPECT_EQ(files[1], "helvb.fon");
}

}  // namespace

namespace {

TEST(IcerayCommandLine, ImageOptionsReachTheirSettings) {
  const Parsed none = parse({});
  EXPECT_FALSE(none.cl.settings.wantsImage());
  EXPECT_FALSE(none.cl.settings.spectral);
  EXPECT_EQ(none.cl.settings.imageHeight, 1024);
  // Width 0 means that no width was given; it is not a size to draw with.
  EXPECT_EQ(none.cl.settings.imageWidth, 0);
  const Parsed p = parse({"--image", "a.png", "--image-linear", "b.png", "--image-size", "640x480", "--projection",
                          "equal-area", "--exposure", "2.5", "--spectral"});
  ASSERT_FALSE(p.cl.exitStatus) << p.err;
  const Settings& s = p.cl.settings;
  EXPECT_EQ(s.image, "a.png");
  EXPECT_EQ(s.imageLinear, "b.png");
  EXPECT_EQ(s.imageWidth, 640);
  EXPECT_EQ(s.imageHeight, 480);
  EXPECT_EQ(s.projection, "equal-area");
  // 2.5 has an exact binary form, so comparing for equality is sound here.
  EXPECT_EQ(s.exposure, 2.5);
  EXPECT_TRUE(s.spectral);
  EXPECT_TRUE(s.wantsImage());
}

TEST(IcerayCommandLine, ImageSizeOfAHeightAloneLeavesTheWidthToTheViewingArea) {
  struct Case {
    const char* text;
    std::int32_t width, height;
  };
  // A single number sets the height and leaves the width at 0. The suffix k stands for 1000, not
  // 1024, and the separator may be a small or a capital x.
  for (const Case& c : {Case{"512", 0, 512}, Case{"1k", 0, 1000}, Case{"16384x1", 16384, 1}, Case{"3X4", 3, 4}}) {
    const Parsed p = parse({"--image-linear", "b.png", "--image-size", c.text});
    ASSERT_FALSE(p.cl.exitStatus) << c.text << ": " << p.err;
    EXPECT_EQ(p.cl.settings.imageWidth, c.width) << c.text;
    EXPECT_EQ(p.cl.settings.imageHeight, c.height) << c.text;
  }
  // --spectral alone is a spectral chart, without an image.
  EXPECT_FALSE(parse({"--spectral"}).cl.exitStatus);
}

}  // namespace
