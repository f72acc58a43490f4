#include "iceray/crystal/polyhedron.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/elementary.h"
#include "platform/elementary_pairs.h"

namespace iceray {

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kFaceDistance = 0.86602540378443865f;  // sqrt(3)/2: the regular hexagon's

// The largest squared distance from the axis of a corner of the hexagon of the lines
// cos(t_i) x + sin(t_i) y = e_i (t_i = -60 + 60 i degrees), found by clipping a square that holds it
// (Sutherland and Hodgman, "Reentrant polygon clipping", Comm. ACM 17 (1974) 32). Sets `full` when
// all six lines bound the polygon (each gives an edge); an empty polygon gives -1. Each corner's
// side of a line is worked out once (the same product for both edges that meet at it), and the
// polygon's corners alternate between two buffers.
float cornerRadius2(const float e[6], const float c[6], const float s[6], bool& full) {
  float big = 1.0f;
  for (int i = 0; i < 6; ++i) big = std::fabs(e[i]) * 4.0f + 1.0f > big ? std::fabs(e[i]) * 4.0f + 1.0f : big;
  float bx[2][16] = {{-big, big, big, -big}}, by[2][16] = {{-big, -big, big, big}};
  const float* x = bx[0];
  const float* y = by[0];
  int n = 4;
  int edges = 0;
  for (int i = 0; i < 6 && n > 0; ++i) {
    float* ox = bx[(i + 1) & 1];
    float* oy = by[(i + 1) & 1];
    float f[16];
    for (int k = 0; k < n; ++k) f[k] = c[i] * x[k] + s[i] * y[k] - e[i];
    int m = 0;
    bool cut = false;
    for (int k = 0; k < n; ++k) {
      const int j = k + 1 == n ? 0 : k + 1;
      const float fk = f[k], fj = f[j];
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
    x = ox;
    y = oy;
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

// A bound of cornerRadius2(e): its corners meet every line to within rounding errors of a few units
// in the last place of the clipped square's size `big` (each is a corner kept inside a line or a
// rounded point between two of them), so they lie in the regular hexagon of face distance
// max(e) + 1e-3 big, of corner radius 2/sqrt(3) < 1.155 times that; a further factor 1.001 covers
// the rounding of this bound. -1 where the clip would return -1 anyway (no e above -1e-3 big).
float cornerBound2(const float e[6]) {
  float big = 1.0f, eMax = e[0];
  for (int i = 0; i < 6; ++i) {
    big = std::fabs(e[i]) * 4.0f + 1.0f > big ? std::fabs(e[i]) * 4.0f + 1.0f : big;
    eMax = e[i] > eMax ? e[i] : eMax;
  }
  const float a = eMax + 1e-3f * big;
  if (!(a > 0.0f)) return a < 0.0f ? -1.0f : 0.0f;
  const float r = a * 1.155f;
  return r * r * 1.001f;
}

// The cosines and sines of the six prism faces' normals, t_i = -60 + 60 i degrees.
struct FaceTurns {
  float c[6], s[6];
};
const FaceTurns& faceTurns() {
  static const FaceTurns turns = [] {
    FaceTurns t;
    for (int i = 0; i < 6; ++i) {
      const platform::SinCos cs = platform::fsincos((-60.0f + 60.0f * static_cast<float>(i)) * (kPi / 180.0f));
      t.c[i] = cs.c;
      t.s[i] = cs.s;
    }
    return t;
  }();
  return turns;
}

// cornerRadius2 of the face turns, remembered for a few distances on this thread: crystals drawn
// per attempt mostly share their prism (fixed faces) and some caps, so those hexagons recur. A hit
// moves one place forward and a miss replaces the last place, so the recurring ones stay while
// drawn ones pass. A pure function of e's bits, so the memory never changes a result.
float rememberedCornerRadius2(const float e[6], bool& full) {
  constexpr int kSlots = 4;
  struct Slot {
    std::uint32_t key[6];
    float r2;
    bool full;
  };
  struct Memo {
    Slot slot[kSlots];
    int used = 0;
  };
  thread_local Memo memo;
  Slot fresh;
  std::memcpy(fresh.key, e, sizeof fresh.key);
  for (int k = 0; k < memo.used; ++k) {
    if (std::memcmp(memo.slot[k].key, fresh.key, sizeof fresh.key) == 0) {
      const Slot hit = memo.slot[k];
      if (k > 0) memo.slot[k] = memo.slot[k - 1], memo.slot[k - 1] = hit;
      full = hit.full;
      return hit.r2;
    }
  }
  const FaceTurns& t = faceTurns();
  fresh.r2 = cornerRadius2(e, t.c, t.s, fresh.full);
  memo.slot[memo.used < kSlots ? memo.used++ : kSlots - 1] = fresh;
  full = fresh.full;
  return fresh.r2;
}

// fsincos of the faces' angle, remembered for the last angle on this thread (a population's angle is
// mostly fixed while its caps or faces are drawn).
platform::SinCos faceAngleSinCos(float angle) {
  struct Memo {
    std::uint32_t key = 0;
    bool set = false;
    platform::SinCos cs{};
  };
  thread_local Memo memo;
  std::uint32_t key;
  std::memcpy(&key, &angle, sizeof key);
  if (!memo.set || memo.key != key) memo = {key, true, platform::fsincos(angle)};
  return memo.cs;
}

}  // namespace

void BuildPolyhedron(const CrystalValues& v, Polyhedron& p) {
  const FaceTurns& turns = faceTurns();
  const float* c = turns.c;
  const float* s = turns.s;
  float e[6];
  float mean = 0.0f;
  for (int i = 0; i < 6; ++i) {
    e[i] = v.faces[i] * kFaceDistance;
    mean += e[i];
  }
  mean = mean / 6.0f;
  const float half = 1.0f / v.ratio;  // half the length 2 / ratio
  const bool pyramid = v.kind == CrystalKind::Pyramid;
  const platform::SinCos fa = faceAngleSinCos(v.faceAngle);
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
  const float rho0 = rememberedCornerRadius2(e, fullBase);
  float r2 = rho0 + half * half;
  float et[2][6], zt[2], bound[2];
  for (int cap = 0; cap < 2; ++cap) {
    for (int i = 0; i < 6; ++i) et[cap][i] = e[i] - capHeight[cap] * tanA;
    zt[cap] = half + capHeight[cap];
    const float rhoB = cornerBound2(et[cap]);
    const float qB = (rhoB > rho0 ? rhoB : rho0) + zt[cap] * zt[cap];
    bound[cap] = capHeight[cap] > 0.0f && std::isfinite(qB) && std::isfinite(r2) ? qB : -1.0f;
  }
  auto capTerm = [&](int cap) {
    bool fullTop = false;
    const float rhoT = rememberedCornerRadius2(et[cap], fullTop);
    return fullBase && fullTop && rhoT >= 0.0f ? rhoT + zt[cap] * zt[cap] : rho0 + zt[cap] * zt[cap];
  };
  if (bound[0] >= 0.0f && bound[1] >= 0.0f) {
    // Both caps, every term finite: the largest term does not depend on the order they are taken
    // in. The cap of the larger bound first; the other's hexagon only where its bound, which no
    // term of it exceeds (float addition is monotonic), passes the largest term so far.
    const int first = bound[1] > bound[0] ? 1 : 0;
    const float q = capTerm(first);
    r2 = q > r2 ? q : r2;
    if (bound[1 - first] > r2) {
      const float q2 = capTerm(1 - first);
      r2 = q2 > r2 ? q2 : r2;
    }
  } else {
    for (int cap = 0; cap < 2; ++cap) {
      if (capHeight[cap] <= 0.0f) continue;
      const float q = capTerm(cap);
      r2 = q > r2 ? q : r2;
    }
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
