#include "iceray/crystal/polyhedron.h"

#include <cmath>

#include "platform/elementary.h"
#include "platform/elementary_pairs.h"

namespace iceray {

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kFaceDistance = 0.86602540378443865f;  // sqrt(3)/2: the regular hexagon's

// The largest squared distance from the axis of a corner of the hexagon of the lines
// cos(t_i) x + sin(t_i) y = e_i (t_i = -60 + 60 i degrees), found by clipping a square that holds it
// (Sutherland and Hodgman, "Reentrant polygon clipping", Comm. ACM 17 (1974) 32). Sets `full` when
// all six lines bound the polygon (each gives an edge); an empty polygon gives -1.
float cornerRadius2(const float e[6], const float c[6], const float s[6], bool& full) {
  float big = 1.0f;
  for (int i = 0; i < 6; ++i) big = std::fabs(e[i]) * 4.0f + 1.0f > big ? std::fabs(e[i]) * 4.0f + 1.0f : big;
  float x[16] = {-big, big, big, -big}, y[16] = {-big, -big, big, big};
  int n = 4;
  int edges = 0;
  for (int i = 0; i < 6 && n > 0; ++i) {
    float ox[16], oy[16];
    int m = 0;
    bool cut = false;
    for (int k = 0; k < n; ++k) {
      const int j = (k + 1) % n;
      const float fk = c[i] * x[k] + s[i] * y[k] - e[i];
      const float fj = c[i] * x[j] + s[i] * y[j] - e[i];
      if (fk <= 0.0f && m < 16) {
        ox[m] = x[k];
        oy[m] = y[k];
        ++m;
      }
      if ((fk < 0.0f && fj > 0.0f) || (fk > 0.0f && fj < 0.0f)) {
        const float t = fk / (fk - fj);
        if (m < 16) {
          ox[m] = x[k] + t * (x[j] - x[k]);
          oy[m] = y[k] + t * (y[j] - y[k]);
          ++m;
        }
        cut = true;
      }
    }
    if (cut) ++edges;
    n = m;
    for (int k = 0; k < n; ++k) {
      x[k] = ox[k];
      y[k] = oy[k];
    }
  }
  full = edges == 6 && n == 6;
  if (n == 0) return -1.0f;
  float r2 = 0.0f;
  for (int k = 0; k < n; ++k) {
    const float q = x[k] * x[k] + y[k] * y[k];
    r2 = q > r2 ? q : r2;
  }
  return r2;
}

}  // namespace

void BuildPolyhedron(const CrystalValues& v, Polyhedron& p) {
  float c[6], s[6], e[6];
  float mean = 0.0f;
  for (int i = 0; i < 6; ++i) {
    const platform::SinCos t = platform::fsincos((-60.0f + 60.0f * static_cast<float>(i)) * (kPi / 180.0f));
    c[i] = t.c;
    s[i] = t.s;
    e[i] = v.faces[i] * kFaceDistance;
    mean += e[i];
  }
  mean = mean / 6.0f;
  const float half = 1.0f / v.ratio;  // half the length 2 / ratio
  const bool pyramid = v.kind == CrystalKind::Pyramid;
  const platform::SinCos fa = platform::fsincos(v.faceAngle);
  const float tanA = fa.s / fa.c;
  const float full = mean / tanA;  // the full pyramid's height over the prism's end
  const float capHeight[2] = {pyramid ? v.caps[0] * full : 0.0f, pyramid ? v.caps[1] * full : 0.0f};

  int k = 0;
  auto add = [&](float x, float y, float z, float dist, int face) {
    p.nx[k] = x;
    p.ny[k] = y;
    p.nz[k] = z;
    p.d[k] = dist;
    p.face[k] = static_cast<std::int8_t>(face);
    ++k;
  };
  add(0.0f, 0.0f, 1.0f, half + capHeight[0], 1);
  add(0.0f, 0.0f, -1.0f, half + capHeight[1], 2);
  for (int i = 0; i < 6; ++i) add(c[i], s[i], 0.0f, e[i], 3 + i);
  for (int cap = 0; cap < 2; ++cap) {
    if (capHeight[cap] <= 0.0f) continue;
    const float z = cap == 0 ? fa.s : -fa.s;
    for (int i = 0; i < 6; ++i) add(fa.c * c[i], fa.c * s[i], z, fa.c * e[i] + fa.s * half, (cap == 0 ? 13 : 23) + i);
  }
  p.planes = (k + 3) / 4 * 4;
  for (; k < kMaxPlanes; ++k) {
    p.nx[k] = p.ny[k] = p.nz[k] = 0.0f;
    p.d[k] = 1.0f;
    p.face[k] = 0;
  }

  // The farthest corner from the origin: at a prism end or at a cap's basal face. Cross-sections of
  // a cap shrink upwards, so sqrt(rho0^2 + ztop^2) bounds a cap whose hexagon loses a face on the
  // way up (irregular faces) or ends before its basal plane.
  bool fullBase = false;
  const float rho0 = cornerRadius2(e, c, s, fullBase);
  float r2 = rho0 + half * half;
  for (int cap = 0; cap < 2; ++cap) {
    if (capHeight[cap] <= 0.0f) continue;
    float et[6];
    for (int i = 0; i < 6; ++i) et[i] = e[i] - capHeight[cap] * tanA;
    bool fullTop = false;
    const float rhoT = cornerRadius2(et, c, s, fullTop);
    const float zt = half + capHeight[cap];
    const float q = fullBase && fullTop && rhoT >= 0.0f ? rhoT + zt * zt : rho0 + zt * zt;
    r2 = q > r2 ? q : r2;
  }
  // A relative margin: the entry disk must not cut a corner off by rounding.
  p.radius = platform::fsqrt(r2) * 1.0001f;
}

float BoundingRadius(const CrystalSampler& c, float sds) {
  float lo, hi;
  auto highest = [&](const VariableSampler& v, float floor, float ceiling) {
    VariableRange(v, lo, hi, sds);
    return hi < floor ? floor : (hi > ceiling ? ceiling : hi);
  };
  auto lowest = [&](const VariableSampler& v, float floor, float ceiling) {
    VariableRange(v, lo, hi, sds);
    return lo < floor ? floor : (lo > ceiling ? ceiling : lo);
  };
  constexpr float kHuge = 1e30f;
  // Every face at most eMax from the axis: the hexagon lies in the regular one of face distance
  // eMax, whose corners are at eMax 2 / sqrt(3).
  float eMax = 0.0f;
  for (const VariableSampler& f : c.faces) {
    const float e = highest(f, 1e-3f, kHuge) * kFaceDistance;
    eMax = e > eMax ? e : eMax;
  }
  const float rho = eMax / kFaceDistance;
  const float half = 1.0f / lowest(c.ratio, 1e-3f, kHuge);
  float z = half;
  if (c.kind == CrystalKind::Pyramid) {
    const float angle = lowest(c.faceAngle, 1.0f * kPi / 180.0f, 89.0f * kPi / 180.0f);
    const platform::SinCos fa = platform::fsincos(angle);
    const float capMax = highest(c.caps[0], 0.0f, 1.0f) > highest(c.caps[1], 0.0f, 1.0f) ? highest(c.caps[0], 0.0f, 1.0f)
                                                                                       : highest(c.caps[1], 0.0f, 1.0f);
    z = half + capMax * eMax * fa.c / fa.s;
  }
  return platform::fsqrt(rho * rho + z * z) * 1.0001f;
}

float ReferenceRadius(const CrystalSampler& c) {
  // The crystal of the means: u = 1/2 is the mean of uniform, laplace (and gauss with its second
  // number at 1/4, where the cosine is 0) laws.
  float u[24];
  int k = 0;
  auto central = [&](const VariableSampler& v) {
    if (v.law == VariableLaw::Gauss) {
      u[k++] = 0.5f;
      u[k++] = 0.25f;
    } else if (v.law != VariableLaw::Fixed) {
      u[k++] = 0.5f;
    }
  };
  central(c.ratio);
  for (const VariableSampler& f : c.faces) central(f);
  central(c.faceAngle);
  central(c.caps[0]);
  central(c.caps[1]);
  CrystalValues v;
  SampleCrystal(c, u, v);
  Polyhedron mean;
  BuildPolyhedron(v, mean);
  const float bound = BoundingRadius(c, 2.0f);
  return bound < 4.0f * mean.radius ? bound : 4.0f * mean.radius;
}

}  // namespace iceray
