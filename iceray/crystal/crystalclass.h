// The set-up of one crystal for an encounter, from the tables of its class: orientation angles, the
// part tables of a composite class (with the taper of its end parts), the drawn part and its size,
// and the corners of the unturned solid. One home for what the ray loop, the parameter checks, the
// tests and the benchmarks all need, so they cannot drift apart.
#pragma once

#include <cstdint>

#include "platform/random.h"
#include "iceray/state.h"

namespace iceray {

// The orientation laws of the classes (GetOrient, orientation.h): dw1 is uniform for every law;
// the tilt dw2 of the axis from the zenith and the turn dw3 about it follow the class's law. The
// composite classes 8-11 take the laws of the simple classes 1-4.
enum class ClassLaw {
  Random,                     // every orientation equally likely
  AxisNearVertical,           // the axis tilted from the zenith by a normal spread of ang1 (plates)
  AxisNearHorizontal,         // the axis tilted from the horizontal by a normal spread of ang1 (columns)
  AxisAndFaceNearHorizontal,  // the axis near the horizontal (ang1) and a prism face near it (ang2)
  BothSpread,                 // tilt and turn each of a normal spread (ang1, ang2)
  FixedTilt,                  // the axis tilted by ang1, turned at random
  TiltUpTo,                   // the axis tilted by up to ang1
};
inline constexpr ClassLaw kClassLaws[kClasses] = {
    ClassLaw::Random,           ClassLaw::AxisNearVertical,   ClassLaw::AxisNearHorizontal,
    ClassLaw::AxisAndFaceNearHorizontal, ClassLaw::BothSpread, ClassLaw::FixedTilt,
    ClassLaw::TiltUpTo,         ClassLaw::Random,             ClassLaw::AxisNearVertical,
    ClassLaw::AxisNearHorizontal, ClassLaw::AxisAndFaceNearHorizontal};
inline ClassLaw lawOfClass(std::int32_t ktyp) { return kClassLaws[ktyp - 1]; }

// The end parts of composite crystals taper to endTaper(ratio) = 1 - 1.2316/ratio of the prism's
// hexagon: at or below this ratio the outer face collapses to a point or turns inside out.
inline constexpr float kMinEndRatio = 1.2316f;

inline float endTaper(float ratio) { return 1.0f - kMinEndRatio / ratio; }

// The start-up constants of a run, in the order the program sets them: pi (math::programPi), pi/2,
// degrees per radian, the face count and the points of a grid line, the first refractive index.
Consts startConstants(float rindex = 1.331f);

// Part tables of a composite class: wvar = (w1, w2, w3), fvar = (taper(w1), 1, taper(w3)).
void setPartTables(IcerayState& s, float w1, float w2, float w3);

// Class crystst.ktyp: its orientation parameters (given in degrees) in radians, then ff = 1 for a
// simple class or the part tables (hvar1, hclass, hvar3) of a composite class.
void takeCrystal(IcerayState& s, float ang1Deg, float ang2Deg);

// The size of the crystal of dzuh = walk.dzuh: r = 1, h = 2r/dzuh, the bounding-sphere radius rcry
// and the entry-disk radius.
void sizeCrystal(IcerayState& s);

// Draws the part of a composite crystal (GetKristallpara), sizes the crystal and builds geom.eck0.
// The corners of a simple crystal depend on its length alone (r = 1, no taper, no turn), so a class
// drawn again with the length in eck0Length keeps them; eck0Length = 0 forces the build.
void shapeCrystal(IcerayState& s, platform::Random& rng, float& eck0Length);

}  // namespace iceray
