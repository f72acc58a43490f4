// The crystal-level values of a scene: the presets' laws and the Miller angles of the caps.
#include "iceray/crystal/scenecrystal.h"

#include <gtest/gtest.h>

namespace {

using iceray::OrientationPreset;
using iceray::PresetLaw;
using iceray::Variable;

TEST(SceneCrystal, PresetsSetTheLawsTheirNamesPromise) {
  // These checks run while compiling, so a wrong law stops the build, and PresetLaw must stay
  // constexpr. The 5 degrees passed here leave the zenith law of Random unchanged.
  static_assert(PresetLaw(OrientationPreset::Random, 5.0f).zenith == Variable::sphere());
  static_assert(PresetLaw(OrientationPreset::Plate, 2.0f).zenith == Variable::gauss(0.0f, 2.0f));
  static_assert(PresetLaw(OrientationPreset::Column, 2.0f).zenith == Variable::gauss(90.0f, 2.0f));
  static_assert(PresetLaw(OrientationPreset::Parry, 1.0f).roll == Variable::gauss(30.0f, 1.0f));
  // The 9 degrees do not reach the roll, which stays fixed, whereas Parry above spreads its roll
  // by the angle passed.
  static_assert(PresetLaw(OrientationPreset::Lowitz, 9.0f).roll == Variable::fixed(30.0f));
  static_assert(PresetLaw(OrientationPreset::Lowitz, 9.0f).azimuth == Variable::uniform(0.0f, 360.0f));
}

TEST(SceneCrystal, MillerAnglesOfIceMatchThePublishedFaceAngles) {
  // Tape, "Atmospheric Halos" (1994), table of pyramidal faces: {1 0 1} 28.0, {1 0 2} 46.8 deg.
  const std::int8_t m101[3] = {1, 0, 1}, m102[3] = {1, 0, 2}, m100[3] = {1, 0, 0}, m001[3] = {0, 0, 1};
  EXPECT_NEAR(iceray::MillerFaceAngle(m101), 28.0, 0.05);
  EXPECT_NEAR(iceray::MillerFaceAngle(m102), 46.8, 0.1);
  EXPECT_TRUE(iceray::MillerMakesPyramid(m101));
  // With l = 0 the face is parallel to the c-axis, and {0 0 1} is perpendicular to it, so neither
  // slopes as a pyramid's face must.
  EXPECT_FALSE(iceray::MillerMakesPyramid(m100));
  EXPECT_FALSE(iceray::MillerMakesPyramid(m001));
}

}  // namespace
