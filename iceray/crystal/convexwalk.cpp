#include "iceray/crystal/convexwalk.h"

#include <immintrin.h>

#include <limits>

#include "iceray/crystal/facetest.h"
#include "iceray/crystal/entrydraws.h"
#include "iceray/crystal/faceoptics.h"
#include "iceray/crystal/turn.h"
#include "iceray/crystal/polarisation.h"
#include "iceray/crystal/uniformtables.h"
#include "platform/elementary.h"

namespace iceray {

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

// v = m^T v (lab to crystal) and v = m v (crystal to lab).
inline void toCrystal(const float m[3][3], float v[3]) {
  const float x = v[0], y = v[1], z = v[2];
  v[0] = m[0][0] * x + m[1][0] * y + m[2][0] * z;
  v[1] = m[0][1] * x + m[1][1] * y + m[2][1] * z;
  v[2] = m[0][2] * x + m[1][2] * y + m[2][2] * z;
}
inline void toLab(const float m[3][3], float v[3]) {
  const float x = v[0], y = v[1], z = v[2];
  v[0] = m[0][0] * x + m[0][1] * y + m[0][2] * z;
  v[1] = m[1][0] * x + m[1][1] * y + m[1][2] * z;
  v[2] = m[2][0] * x + m[2][1] * y + m[2][2] * z;
}

// The ray's direction, polarisation and (physical model) field between the frames, each vector
// by Turn (toCrystal or toLab).
template <bool Physical, void (*Turn)(const float[3][3], float[3])>
inline void turnRay(IcerayState& s, const float m[3][3]) {
  Turn(m, s.rayst.av3);
  Turn(m, s.polar.evec);
  if constexpr (Physical) {
    Turn(m, s.polphys.fre);
    Turn(m, s.polphys.fim);
  }
}
template <bool Physical>
inline void rayToCrystal(IcerayState& s, const float m[3][3]) {
  turnRay<Physical, toCrystal>(s, m);
}
template <bool Physical>
inline void rayToLab(IcerayState& s, const float m[3][3]) {
  turnRay<Physical, toLab>(s, m);
}

// Lane of the smallest value among four (the lowest lane on ties).
inline int minLane(const float v[4]) {
  int k = 0;
  for (int i = 1; i < 4; ++i)
    if (v[i] < v[k]) k = i;
  return k;
}

// The line P + t D in every lane, against four planes at a time.
struct LineLanes {
  __m128 dx, dy, dz, px, py, pz;
  LineLanes(const float P[3], const float D[3])
      : dx(_mm_set1_ps(D[0])), dy(_mm_set1_ps(D[1])), dz(_mm_set1_ps(D[2])),
        px(_mm_set1_ps(P[0])), py(_mm_set1_ps(P[1])), pz(_mm_set1_ps(P[2])) {}
  // n . D and d - n . P of planes g to g + 3.
  void planes(const Polyhedron& p, int g, __m128& nd, __m128& num) const {
    const __m128 nx = _mm_load_ps(p.nx + g), ny = _mm_load_ps(p.ny + g), nz = _mm_load_ps(p.nz + g);
    nd = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, dx), _mm_mul_ps(ny, dy)), _mm_mul_ps(nz, dz));
    const __m128 np = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, px), _mm_mul_ps(ny, py)), _mm_mul_ps(nz, pz));
    num = _mm_sub_ps(_mm_load_ps(p.d + g), np);
  }
};

}  // namespace

ConvexCrystal MakeConvexCrystal(const CrystalShape& shape, const OrientationLaw& law) {
  ConvexCrystal c;
  c.crystal = MakeCrystalSampler(shape);
  c.orientation = MakeOrientationSampler(law);
  CrystalValues v;
  const float none[24] = {};
  if (c.crystal.fixed) {
    SampleCrystal(c.crystal, none, v);
    BuildPolyhedron(v, c.fixedShape);
    c.radius = c.fixedShape.radius;
  } else {
    c.radius = ReferenceRadius(c.crystal);
  }
  return c;
}

// Four planes per SSE register. A plane parallel to the line (|n . D| below the face test's
// kDetLimit, padding included) divides by 1 instead, so no lane raises a division or overflow fault;
// it refuses the line when the line runs outside it.
bool EntryCut(const Polyhedron& p, const float P[3], const float D[3], int& plane, float& t) {
  const LineLanes line(P, D);
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
  const __m128 limit = _mm_set1_ps(kDetLimit), mlimit = _mm_set1_ps(-kDetLimit);
  const __m128 inf = _mm_set1_ps(std::numeric_limits<float>::infinity());
  const __m128 minf = _mm_set1_ps(-std::numeric_limits<float>::infinity());
  __m128 enter = minf, leave = inf, outside = zero;
  __m128i enterIndex = _mm_set1_epi32(0);
  __m128i index = _mm_setr_epi32(0, 1, 2, 3);
  const __m128i four = _mm_set1_epi32(4);
  for (int g = 0; g < p.planes; g += 4) {
    __m128 nd, num;
    line.planes(p, g, nd, num);
    const __m128 into = _mm_cmplt_ps(nd, mlimit), away = _mm_cmpgt_ps(nd, limit);
    const __m128 parallel = _mm_andnot_ps(_mm_or_ps(into, away), _mm_cmpeq_ps(nd, nd));
    const __m128 q = _mm_or_ps(_mm_and_ps(parallel, one), _mm_andnot_ps(parallel, nd));
    const __m128 tt = _mm_div_ps(num, q);
    outside = _mm_or_ps(outside, _mm_and_ps(parallel, _mm_cmplt_ps(num, zero)));
    const __m128 te = _mm_or_ps(_mm_and_ps(into, tt), _mm_andnot_ps(into, minf));
    const __m128 later = _mm_cmpgt_ps(te, enter);
    enter = _mm_or_ps(_mm_and_ps(later, te), _mm_andnot_ps(later, enter));
    enterIndex = _mm_or_si128(_mm_and_si128(_mm_castps_si128(later), index),
                              _mm_andnot_si128(_mm_castps_si128(later), enterIndex));
    leave = _mm_min_ps(leave, _mm_or_ps(_mm_and_ps(away, tt), _mm_andnot_ps(away, inf)));
    index = _mm_add_epi32(index, four);
  }
  if (_mm_movemask_ps(outside) != 0) return false;
  alignas(16) float e[4], l[4];
  alignas(16) std::int32_t ei[4];
  _mm_store_ps(e, enter);
  _mm_store_ps(l, leave);
  _mm_store_si128(reinterpret_cast<__m128i*>(ei), enterIndex);
  int k = 0;
  for (int i = 1; i < 4; ++i)
    if (e[i] > e[k]) k = i;
  const float tl = l[minLane(l)];
  if (!(e[k] < tl)) return false;
  plane = ei[k];
  t = e[k];
  return true;
}

int ExitCut(const Polyhedron& p, const float P[3], const float D[3], float& t) {
  const LineLanes line(P, D);
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 limit = _mm_set1_ps(kDetLimit);
  const __m128 inf = _mm_set1_ps(std::numeric_limits<float>::infinity());
  __m128 best = inf;
  __m128i bestIndex = _mm_set1_epi32(-1);
  __m128i index = _mm_setr_epi32(0, 1, 2, 3);
  const __m128i four = _mm_set1_epi32(4);
  for (int g = 0; g < p.planes; g += 4) {
    __m128 nd, num;
    line.planes(p, g, nd, num);
    const __m128 away = _mm_cmpgt_ps(nd, limit);
    const __m128 tt = _mm_div_ps(num, _mm_or_ps(_mm_and_ps(away, nd), _mm_andnot_ps(away, one)));
    const __m128 tx = _mm_or_ps(_mm_and_ps(away, tt), _mm_andnot_ps(away, inf));
    const __m128 nearer = _mm_cmplt_ps(tx, best);
    best = _mm_or_ps(_mm_and_ps(nearer, tx), _mm_andnot_ps(nearer, best));
    bestIndex = _mm_or_si128(_mm_and_si128(_mm_castps_si128(nearer), index),
                             _mm_andnot_si128(_mm_castps_si128(nearer), bestIndex));
    index = _mm_add_epi32(index, four);
  }
  alignas(16) float b[4];
  alignas(16) std::int32_t bi[4];
  _mm_store_ps(b, best);
  _mm_store_si128(reinterpret_cast<__m128i*>(bi), bestIndex);
  const int k = minLane(b);
  t = b[k];
  return bi[k];
}

namespace {

template <bool Physical>
WalkOutcome traceConvex(IcerayState& s, platform::Random& rng, const ConvexCrystal& c, ConvexScratch& w,
                        WalkObserver& obs) {
  Tracest& tr = s.tracest;
  Rayst& ray = s.rayst;
  const Polyhedron& poly = c.crystal.fixed ? c.fixedShape : w.shape;
  const kernel::TurnTable& turns = kernel::turnTable();
  const float axis[3] = {0.0f, 0.0f, 1.0f};
  std::int32_t refused = 0;
  float u[24];
  auto draw = [&](int n) {
    for (int i = 0; i < n; ++i) u[i] = rng.uniform(ray.iseed);
  };

  // The entry disk's axes in the lab frame (they depend on the ray's direction only).
  float e1[3], e2[3];
  auto diskAxes = [&]() {
    const float* a = ray.av3;
    kernel::perpendicular(a, e1);
    e2[0] = a[1] * e1[2] - a[2] * e1[1];
    e2[1] = a[2] * e1[0] - a[0] * e1[2];
    e2[2] = a[0] * e1[1] - a[1] * e1[0];
  };
  diskAxes();

  for (;;) {
    if (!c.crystal.fixed) {
      draw(c.crystal.uniforms);
      CrystalValues v;
      SampleCrystal(c.crystal, u, v);
      BuildPolyhedron(v, w.shape);
    }
    draw(c.orientation.uniforms);
    SampleOrientation(c.orientation, u, w.m);
    float d[3] = {ray.av3[0], ray.av3[1], ray.av3[2]};
    toCrystal(w.m, d);
    // The entry point: uniform over the disk of radius R perpendicular to the ray through the
    // crystal's centre, then in the crystal's frame.
    const float ua = rng.uniform(ray.iseed);
    const float disk = poly.radius > c.radius ? poly.radius : c.radius;
    const float rho = disk * platform::fsqrt(rng.uniform(ray.iseed));
    const int ka = kernel::uniformIndex(ua);
    kernel::CosSin cs;
    if (ka >= 0) {
      cs = turns.cs[ka];
    } else {
      cs.c = platform::fcos(kTwoPi * ua);
      cs.s = platform::fsin(kTwoPi * ua);
    }
    const float rc = rho * cs.c, rs = rho * cs.s;
    float p[3] = {rc * e1[0] + rs * e2[0], rc * e1[1] + rs * e2[1], rc * e1[2] + rs * e2[2]};
    toCrystal(w.m, p);
    int plane;
    float t;
    if (!EntryCut(poly, p, d, plane, t)) {
      if (++refused >= kMaxRefusedEntries) return WalkOutcome::Abandoned;
      continue;
    }
    for (int j = 0; j < 3; ++j) p[j] = p[j] + t * d[j];

    // In: the crystal's frame from here to the exit.
    rayToCrystal<Physical>(s, w.m);
    w.path.count = 0;
    tr.neb = poly.face[plane];
    tr.igen = 1;
    tr.itrace += 1;
    w.path.face[w.path.count++] = static_cast<std::int8_t>(tr.neb);
    for (int j = 0; j < 3; ++j) ray.R1[j] = ray.hitp[j] = p[j];
    if (obs.recording) obs.entryFace(tr.neb);

    for (;;) {
      const float normal[3] = {poly.nx[plane], poly.ny[plane], poly.nz[plane]};
      if constexpr (Physical) {
        PhysicalEventAt(s, rng, normal, axis);
      } else {
        kernel::winkel(s, normal);
        kernel::fresnel(s, rng);
      }
      if ((tr.irefl == 1 && tr.igen == 1) || (tr.irefl == 0 && tr.igen > 1)) {
        rayToLab<Physical>(s, w.m);
        return WalkOutcome::Left;
      }
      tr.igen += 1;
      if (tr.itrace >= kTraceLimit) {
        rayToLab<Physical>(s, w.m);
        return WalkOutcome::Abandoned;
      }
      const int next = ExitCut(poly, ray.R1, ray.av3, t);
      if (next < 0) break;
      plane = next;
      for (int j = 0; j < 3; ++j) ray.R1[j] = ray.hitp[j] = ray.R1[j] + t * ray.av3[j];
      tr.neb = poly.face[plane];
      tr.itrace += 1;
      if (w.path.count <= kTraceLimit) w.path.face[w.path.count++] = static_cast<std::int8_t>(tr.neb);
      if (obs.recording) obs.faceReached(tr.neb);
    }
    // No face ahead (rounding at an edge): the encounter starts afresh with the present direction.
    obs.noIntersection();
    rayToLab<Physical>(s, w.m);
    diskAxes();
    if (++refused >= kMaxRefusedEntries) return WalkOutcome::Abandoned;
  }
}

}  // namespace

WalkOutcome TraceConvex(IcerayState& s, platform::Random& rng, const ConvexCrystal& c, ConvexScratch& w,
                        WalkObserver& obs) {
  if (s.polphys.physical != 0) [[unlikely]] return traceConvex<true>(s, rng, c, w, obs);
  return traceConvex<false>(s, rng, c, w, obs);
}

}  // namespace iceray
