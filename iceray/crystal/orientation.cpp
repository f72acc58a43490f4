#include "iceray/crystal/orientation.h"

#include <cmath>

#include "iceray/crystal/geometry.h"
#include "platform/elementary.h"

namespace iceray {

void DrawEntryPoint(IcerayState& s, graphics::Random& rng) {
  const float* a = s.rayst.av3;
  float* u = s.walk.uvec;
  float* v = s.walk.vvec;
  u[0] = a[1];
  u[1] = -a[0];
  u[2] = 0.0f;
  if (u[0] * u[0] + u[1] * u[1] + u[2] * u[2] == 0.0f) {
    u[0] = 1.0f;  // vertical ray: any horizontal unit vector is perpendicular to it
    u[1] = 0.0f;
  } else {
    Norm3(u);
  }
  v[0] = a[1] * u[2] - a[2] * u[1];
  v[1] = a[2] * u[0] - a[0] * u[2];
  v[2] = a[0] * u[1] - a[1] * u[0];
  Norm3(v);
  const float x1 = rng.uniform(s.rayst.iseed);
  s.walk.psi = 2.0f * s.consts.pi * x1;
  const float x2 = rng.uniform(s.rayst.iseed);
  s.walk.rho = s.walk.rdisk * platform::fsqrt(x2);
  const float rc = s.walk.rho * platform::fcos(s.walk.psi);
  const float rs = s.walk.rho * platform::fsin(s.walk.psi);
  for (int j = 0; j < 3; ++j) s.rayst.R1[j] = rc * u[j] + rs * v[j];
}

void GetOrient(IcerayState& s, graphics::Random& rng, float& dw1, float& dw2, float& dw3) {
  const float pi = s.consts.pi;
  const float twopi = 2.0f * pi;
  const std::int16_t seed = s.rayst.iseed;
  auto x = [&]() { return rng.uniform(seed); };
  // Normal deviate from two successive uniform numbers a, b.
  auto gauss = [&]() {
    const float a = x();
    const float b = x();
    return platform::fsqrt(-2.0f * platform::flog(a)) * platform::fcos(twopi * b);
  };
  const float ang1r = s.orient.ang1r, ang2r = s.orient.ang2r;
  dw1 = twopi * x();
  switch (s.crystst.ktyp) {
    case 2:
    case 9: {
      const float g = gauss();
      dw2 = platform::fcos(pi * x()) * ang1r * g;
      dw3 = twopi * x();
      break;
    }
    case 3:
    case 10: {
      const float g = gauss();
      dw2 = platform::fcos(pi * x()) * ang1r * g + pi / 2.0f;
      dw3 = twopi * x();
      break;
    }
    case 4:
    case 11: {
      const float g1 = gauss();
      dw2 = std::fabs(ang1r) * g1 + pi / 2.0f;
      const float g2 = gauss();
      dw3 = platform::fcos(pi * x()) * ang2r * g2 + pi / 6.0f;
      break;
    }
    case 5: {
      const float g1 = gauss();
      dw2 = platform::famod(platform::fcos(pi * x()) * ang1r * g1, twopi);
      const float g2 = gauss();
      dw3 = platform::famod(platform::fcos(pi * x()) * ang2r * g2 + pi / 6.0f, twopi);
      break;
    }
    case 6:
      dw2 = ang1r;
      dw3 = twopi * x();
      break;
    case 7: {
      const float x2 = x();
      dw2 = ang1r * platform::fsqrt(1.0f - x2 * x2);
      dw3 = twopi * x();
      break;
    }
    default: {  // classes 1 and 8: every orientation equally likely
      dw2 = platform::facos(1.0f - 2.0f * x());
      dw3 = twopi * x();
      break;
    }
  }
}

}  // namespace iceray
