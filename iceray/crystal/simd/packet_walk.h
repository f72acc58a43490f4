// The packet walk: the rays of a block through convex crystals, kPacketRays at a time in lanes
// (packet.h for what it reads and the order of its draws). Entry attempts are made a batch of
// candidates at a time; each round of the packet loop fills the empty lanes from the rays that
// entered, steps every lane at a face through the optics, and moves the rays that stay inside to
// their next face. Written once over a lanes type L (lanes.h); the loop's decisions are taken per
// packet and per lane from the stored states, never from the register width, so every path takes
// the same ones and gives the same bits.
//
// Geometry as in the convex walk: the entry point uniform over the disk of the population's
// radius across the ray (its axes from the ray's direction in the lab frame), then the ray, its
// polarisation and that point turned into the crystal's frame by M^T; the entry is the slab test of
// the line against every plane (Kay and Kajiya, "Ray tracing complex scenes", SIGGRAPH 1986: the
// latest entering plane against the earliest leaving one); inside, the next face is the plane with
// the least distance ahead, compared as cross products (num_k den_best < num_best den_k, all den > 0)
// so that only the winner is divided.
//
// Optics of the carried polarisation in vector form, without angles (Hecht, "Optics", 4th ed.,
// 2002, sec. 4.6): cos i = -v.N (N the face normal towards the incident side),
// sin^2 t = (n1/n2)^2 (1 - cos^2 i), total internal reflection when sin^2 t > 1;
//   rs = (n1 cos i - n2 cos t)/(n1 cos i + n2 cos t), rp = (n2 cos i - n1 cos t)/(n2 cos i + n1 cos t)
// (sin(i - t)/sin(i + t) and tan(i - t)/tan(i + t) of the scalar optics); the reflectance of the
// ray's own polarisation e, R = (e.s)^2 rs^2 + (1 - (e.s)^2) rp^2 with s across the plane of
// incidence; the Monte-Carlo choice reflects when u < R; reflected v + 2 cos i N, refracted
// (n1/n2) v + ((n1/n2) cos i - cos t) N. The polarisation turns with the ray about s, as the scalar
// optics turns it: its s part stays, its part along p = s x v goes to s x v'. With the physical
// model (polarisation.h) the ray carries a complex field E: R = |rs E.s|^2 + |rp E.p|^2, the chosen
// branch's coefficients (complex under total reflection, FresnelAt's phase shifts) multiply the s and
// p amplitudes, and the field is renormalised.
//
// Birefringent ice (birefringence.h, polarisation.cpp's PhysicalEventAt), in the crystal's frame,
// where the optic axis c is z: a lane carries its wave type (0 ordinary, 1 extraordinary). The
// extraordinary wave's index n(theta) of its direction's cos theta = v.c, 1/n^2 = cos^2/n_o^2 +
// sin^2/n_e^2, is the ice's index at its faces inside. At the entry face the reflection is that of
// index n_o; the light that enters splits between the ordinary wave (the refraction above, its field
// projected on eo = unit(k x c)) and the extraordinary wave (its own direction by the fixed-point
// iteration of RefractExtraordinary, its own transmissions, its field projected on ee = k x eo) by
// their transmitted powers n cos t |e_m . E_t|^2. A reflection inside splits the reflected field
// between the two waves of the mirror direction by their powers |e_m . E|^2 (splitWaves, a pass of
// its own after the draws of that round).
//
// Rays that meet several crystals (PacketScene::tau, the ray loop's laws) stay in the walk: a ray
// that leaves a crystal and goes on keeps its lane as an entry attempt of its own, made each round
// from its own direction with its own polarisation or field (attempt<Shared, true>) until it enters
// or is refused too often. So every crystal of every ray runs in lanes, the ray keeps its state in
// the lane (no copy into and out of a queue), and the draw order stays one fixed sequence of the
// packet's rounds (packet.h) on every path. A queue of such rays, attempted eight at a time like
// the sun's, would fill the attempt passes better, but its rays would wait for a batch while their
// lanes took new rays, and their direction, field, path and counts would have to travel with them.
#pragma once

#include <cfenv>
#include <cmath>
#include <cstdint>

#include "platform/random.h"
#include "iceray/crystal/simd/lane_elementary.h"
#include "iceray/crystal/simd/packet.h"
#include "iceray/crystal/simd/packet_tables.h"

namespace iceray::simd {

// Lane states.
enum : std::int32_t { kLaneEmpty = 0, kLaneAttempt = 1, kLaneAtFace = 2, kLaneLeft = 3, kLaneAbandoned = 4 };

// Slots of an attempt's numbers: the sun's disk (2) and the polarisation (1), the orientation (at
// most 6), the entry point (2).
inline constexpr int kSunSlot = 0, kPolarisationSlot = 2, kOrientationSlot = 3, kEntrySlot = 9;
inline constexpr int kMaxAttemptUniforms = 11;

// The state of a packet's rays (or of a batch of candidates), a structure of arrays across lanes.
struct PacketLanes {
  alignas(32) float px[kPacketRays], py[kPacketRays], pz[kPacketRays];
  alignas(32) float vx[kPacketRays], vy[kPacketRays], vz[kPacketRays];
  alignas(32) float ex[kPacketRays], ey[kPacketRays], ez[kPacketRays];  // polarisation, or the field's real part
  alignas(32) float fx[kPacketRays], fy[kPacketRays], fz[kPacketRays];  // the field's imaginary part (physical)
  alignas(32) float ax[kPacketRays], ay[kPacketRays], az[kPacketRays];  // a field's major axis, on leaving
  alignas(32) float m[9][kPacketRays];  // crystal to lab, row-major
  alignas(32) float index[kPacketRays];
  alignas(32) float radius[kPacketRays];
  alignas(32) float nx[kPacketPlanes][kPacketRays], ny[kPacketPlanes][kPacketRays];
  alignas(32) float nz[kPacketPlanes][kPacketRays], d[kPacketPlanes][kPacketRays];
  alignas(32) float u[kMaxAttemptUniforms][kPacketRays];
  alignas(32) std::int32_t k[kMaxAttemptUniforms][kPacketRays];
  alignas(32) float fresnel[kPacketRays];
  alignas(32) float waveDraw[kPacketRays];  // birefringent: the number of a split after a reflection inside
  alignas(32) float sx[kPacketRays], sy[kPacketRays], sz[kPacketRays];  // birefringent: s of that reflection
  alignas(32) std::int32_t wave[kPacketRays];   // birefringent: 0 ordinary, 1 extraordinary
  alignas(32) std::int32_t split[kPacketRays];  // birefringent: -1 where the face reflected inside
  alignas(32) std::int32_t state[kPacketRays];
  alignas(32) std::int32_t inside[kPacketRays];  // 0 outside (at the entry face), -1 inside
  alignas(32) std::int32_t plane[kPacketRays];   // plane of the current face
  alignas(32) std::int32_t tir[kPacketRays];     // -1 where the present face reflects totally
  alignas(32) std::int32_t pop[kPacketRays];
  std::int32_t planes[kPacketRays];
  std::int8_t face[kPacketPlanes][kPacketRays];
  alignas(32) std::int32_t cuts[kPacketRays];
  std::int32_t ray[kPacketRays];
  std::int32_t refused[kPacketRays];
  PacketRayStart start[kPacketRays];
  std::int8_t path[kPacketRays][kPacketPathFaces];
  // Runs of more than one crystal a ray: the crystals met, the face events before the present
  // crystal, the depth in the layer, refused attempts in a row of an entry attempt of its own, and
  // the path as paths/path.h keeps it (entries, populations, whether entries were dropped).
  std::int32_t crystals[kPacketRays];
  std::int32_t base[kPacketRays];
  float depth[kPacketRays];
  std::int32_t refusedInRow[kPacketRays];
  std::int32_t pathEntries[kPacketRays];
  std::int8_t truncated[kPacketRays];
  std::int8_t pathPopulation[kPacketRays][kPacketPathCrystals];
};

template <class L>
struct PacketWalk {
  using F = typename L::F;
  using M = typename L::M;
  using I = typename L::I;
  static constexpr int W = L::kWidth;

  // --- orientation ------------------------------------------------------------------------------

  // cos and sin of the drawn angle of v from the numbers of slot `slot` on (the laws of samplers.h).
  static SinCosLanes<L> angle(const LaneVariable& v, const PacketLanes& p, int slot, int o, const PacketTables& t) {
    if (v.law == LaneLaw::Fixed) return laneSinCos<L>(L::set(v.a));
    const I k0 = L::loadi(p.k[slot] + o);
    const F u0 = L::load(p.u[slot] + o);
    if (v.fullTurn) return {L::gather(t.turnSin, k0), L::gather(t.turnCos, k0)};
    switch (v.law) {
      case LaneLaw::Sphere: {
        const F c = L::set(1.0f) - L::set(2.0f) * u0;
        const F q = L::set(1.0f) - c * c;
        return {L::sqrt(L::select(q > L::set(0.0f), q, L::set(0.0f))), c};
      }
      case LaneLaw::Uniform:
        return laneSinCos<L>(L::set(v.a) + (L::set(v.b) - L::set(v.a)) * u0);
      case LaneLaw::Gauss: {
        const I k1 = L::loadi(p.k[slot + 1] + o);
        return laneSinCos<L>(L::set(v.a) + L::set(v.b) * (L::gather(t.gaussRadius, k0) * L::gather(t.turnCos, k1)));
      }
      case LaneLaw::Laplace: {
        const F w = u0 - L::set(0.5f);
        const F tail = L::set(1.0f) - L::set(2.0f) * L::abs(w);
        const F x = L::select(tail > L::set(0.0f), L::set(-v.b) * L::gather(t.logTail, L::toInt(tail * L::set(16384.0f))),
                              L::set(0.0f));
        return laneSinCos<L>(L::select(w >= L::set(0.0f), L::set(v.a) + x, L::set(v.a) - x));
      }
      case LaneLaw::Fixed:
        break;
    }
    return laneSinCos<L>(L::set(v.a));
  }

  struct Rotation {
    F m00, m01, m02, m10, m11, m12, m20, m21, m22;
  };

  static Rotation orientation(const PacketPopulation& pop, const PacketLanes& p, int o, const PacketTables& t) {
    int slot = kOrientationSlot;
    const SinCosLanes<L> zen = angle(pop.zenith, p, slot, o, t);
    slot += UniformsOf(pop.zenith);
    const SinCosLanes<L> az = angle(pop.azimuth, p, slot, o, t);
    slot += UniformsOf(pop.azimuth);
    const SinCosLanes<L> roll = angle(pop.roll, p, slot, o, t);
    const F c1 = az.c, s1 = az.s, c2 = zen.c, s2 = zen.s, c3 = roll.c, s3 = roll.s;
    return {c1 * c3 - s1 * c2 * s3, -c1 * s3 - s1 * c2 * c3, s1 * s2,
            s1 * c3 + c1 * c2 * s3, -s1 * s3 + c1 * c2 * c3, -c1 * s2,
            s2 * s3,                s2 * c3,                 c2};
  }

  static F pick(M m, F a, F b) { return L::select(m, a, b); }

  // --- one batch of entry attempts --------------------------------------------------------------

  // Candidates in kLaneAttempt (their ray's start, population, planes and numbers set): the
  // orientation, the entry point and the slab test. A hit puts the candidate at its entry face
  // (kLaneAtFace, outside) in the crystal's frame; a miss leaves it in kLaneAttempt. Own: the
  // lanes are rays that left a crystal, entering the next from their own direction with their own
  // polarisation or field (lab frame in v, e and f); otherwise the light comes from the sun.
  template <bool Shared, bool Own = false>
  static void attempt(const PacketScene& sc, PacketLanes& p, const PacketTables& t) {
    const PacketPlanes& shared = sc.pop[0].shape;
    for (int o = 0; o < kPacketRays; o += W) {
      const M act = L::eqi(L::loadi(p.state + o), L::seti(kLaneAttempt));
      if (!L::any(act)) continue;
      // The rotation of each population present, into the lanes of that population.
      const I popLanes = L::loadi(p.pop + o);
      Rotation r{};
      for (int q = 0; q < sc.populations; ++q) {
        const M mine = act && L::eqi(popLanes, L::seti(q));
        if (!L::any(mine)) continue;
        const Rotation rq = orientation(sc.pop[q], p, o, t);
        r = {pick(mine, rq.m00, r.m00), pick(mine, rq.m01, r.m01), pick(mine, rq.m02, r.m02),
             pick(mine, rq.m10, r.m10), pick(mine, rq.m11, r.m11), pick(mine, rq.m12, r.m12),
             pick(mine, rq.m20, r.m20), pick(mine, rq.m21, r.m21), pick(mine, rq.m22, r.m22)};
      }
      // The ray's direction a: the sun's central ray tilted by delta towards azimuth psi (the ray
      // loop's formula), and its polarisation across it.
      const PacketSun& sun = sc.sun;
      F ax = L::set(sun.dir[0]), ay = L::set(sun.dir[1]), az = L::set(sun.dir[2]);
      if constexpr (Own) {
        ax = L::load(p.vx + o), ay = L::load(p.vy + o), az = L::load(p.vz + o);
      } else if (sun.disk != nullptr) {
        const I kDelta = L::loadi(p.k[kSunSlot] + o), kPsi = L::loadi(p.k[kSunSlot + 1] + o);
        const F sd = L::gather(sun.disk->sin, kDelta), cd = L::gather(sun.disk->cos, kDelta);
        const F cs = L::gather(t.turnCos, kPsi), ss = L::gather(t.turnSin, kPsi);
        const F ct = L::set(sun.cosTheta), st = L::set(sun.sinTheta), cp = L::set(sun.cosPhi), sp = L::set(sun.sinPhi);
        ax = (ct * cp * cs - sp * ss) * sd + cd * ax;
        ay = (ct * sp * cs + cp * ss) * sd + cd * ay;
        az = st * sd * cs + cd * az;
      }
      if constexpr (!Own) {
        // The ray loop's polarisation cos(theta) cos(phi) c - sin(phi) s, ... with theta =
        // -acos(a2), phi = atan2(a1, a0), written with rho = |(a0, a1)|: cos phi = a0/rho,
        // sin phi = a1/rho, cos theta = a2, sin theta = -rho (phi = 0 for a vertical ray).
        const F rho2 = ax * ax + ay * ay;
        const M vertical = rho2 == L::set(0.0f);
        const F rho = L::sqrt(rho2);
        const F invRho = L::set(1.0f) / pick(vertical, L::set(1.0f), rho);
        const F cphi = pick(vertical, L::set(1.0f), ax * invRho), sphi = pick(vertical, L::set(0.0f), ay * invRho);
        const I kPol = L::loadi(p.k[kPolarisationSlot] + o);
        const F c = L::gather(t.turnCos, kPol), s = L::gather(t.turnSin, kPol);
        L::store(p.ex + o, az * cphi * c - sphi * s);
        L::store(p.ey + o, az * sphi * c + cphi * s);
        L::store(p.ez + o, -(c * rho));
        L::store(p.vx + o, ax), L::store(p.vy + o, ay), L::store(p.vz + o, az);
      }
      const int slot = kEntrySlot;  // psi, rho of the entry point
      // The entry disk's axes from the ray's direction a (lab): e1 = a x (the axis along which a is
      // smallest), normalised; e2 = a x e1 (kernels.h's perpendicular).
      const F bx = L::abs(ax), by = L::abs(ay), bz = L::abs(az);
      const M alongX = (bx <= by) && (bx <= bz), alongY = !alongX && (by <= bz);
      const F z = L::set(0.0f);
      const F q0 = pick(alongX, z, pick(alongY, -az, ay));
      const F q1 = pick(alongX, az, pick(alongY, z, -ax));
      const F q2 = pick(alongX, -ay, pick(alongY, ax, z));
      const F qq = q0 * q0 + q1 * q1 + q2 * q2;
      const F inv = L::set(1.0f) / L::sqrt(qq);
      const F e10 = q0 * inv, e11 = q1 * inv, e12 = q2 * inv;
      const F e20 = ay * e12 - az * e11, e21 = az * e10 - ax * e12, e22 = ax * e11 - ay * e10;
      const I kPsi = L::loadi(p.k[slot] + o);
      const F cPsi = L::gather(t.turnCos, kPsi), sPsi = L::gather(t.turnSin, kPsi);
      const F rho = L::load(p.radius + o) * L::sqrt(L::load(p.u[slot + 1] + o));
      const F rc = rho * cPsi, rs = rho * sPsi;
      const F l0 = rc * e10 + rs * e20, l1 = rc * e11 + rs * e21, l2 = rc * e12 + rs * e22;
      // Into the crystal's frame: x = M^T x.
      const auto toCrystal = [&r](F x, F y, F w, F& o0, F& o1, F& o2) {
        o0 = r.m00 * x + r.m10 * y + r.m20 * w;
        o1 = r.m01 * x + r.m11 * y + r.m21 * w;
        o2 = r.m02 * x + r.m12 * y + r.m22 * w;
      };
      F x0, y0, z0, vx, vy, vz, ex, ey, ez;
      toCrystal(l0, l1, l2, x0, y0, z0);
      toCrystal(ax, ay, az, vx, vy, vz);
      toCrystal(L::load(p.ex + o), L::load(p.ey + o), L::load(p.ez + o), ex, ey, ez);
      // Slab test.
      F tIn = L::set(-3.0e38f), tOut = L::set(3.0e38f);
      I inPlane = L::seti(-1);
      M miss = !act;
      const int planes = planesOf<Shared>(sc, p, o);
      for (int k = 0; k < planes; ++k) {
        const PlaneLanes pl = plane<Shared>(shared, p, k, o);
        const F den = pl.dot(vx, vy, vz);
        const F num = pl.beyond(x0, y0, z0);
        const M toward = den < L::set(0.0f), away = den > L::set(0.0f);
        const F tk = num / pick(toward || away, den, L::set(1.0f));
        const M later = toward && (tk > tIn);
        tIn = pick(later, tk, tIn);
        inPlane = L::selecti(later, L::seti(k), inPlane);
        tOut = pick(away && (tk < tOut), tk, tOut);
        miss = miss || (!(toward || away) && (num < L::set(0.0f)));
      }
      const M hit = act && !miss && (tIn < tOut) && !L::eqi(inPlane, L::seti(-1));
      const auto keepHit = [&](float* a, F v) { L::store(a + o, pick(hit, v, L::load(a + o))); };
      keepHit(p.m[0], r.m00), keepHit(p.m[1], r.m01), keepHit(p.m[2], r.m02);
      keepHit(p.m[3], r.m10), keepHit(p.m[4], r.m11), keepHit(p.m[5], r.m12);
      keepHit(p.m[6], r.m20), keepHit(p.m[7], r.m21), keepHit(p.m[8], r.m22);
      keepHit(p.vx, vx), keepHit(p.vy, vy), keepHit(p.vz, vz);
      keepHit(p.ex, ex), keepHit(p.ey, ey), keepHit(p.ez, ez);
      if constexpr (Own) {
        F fx, fy, fz;
        toCrystal(L::load(p.fx + o), L::load(p.fy + o), L::load(p.fz + o), fx, fy, fz);
        keepHit(p.fx, fx), keepHit(p.fy, fy), keepHit(p.fz, fz);
      } else {
        keepHit(p.fx, L::set(0.0f)), keepHit(p.fy, L::set(0.0f)), keepHit(p.fz, L::set(0.0f));
      }
      keepHit(p.px, x0 + tIn * vx), keepHit(p.py, y0 + tIn * vy), keepHit(p.pz, z0 + tIn * vz);
      L::storei(p.plane + o, L::selecti(hit, inPlane, L::loadi(p.plane + o)));
      L::storei(p.state + o, L::selecti(hit, L::seti(kLaneAtFace), L::loadi(p.state + o)));
    }
  }

  // --- planes: the one crystal of the scene (Shared), or each lane's own -------------------------

  struct PlaneLanes {
    F nx, ny, nz, d;
    // n . (x, y, z), and how far the plane lies beyond the point (x, y, z) along n: d - n . p.
    F dot(F x, F y, F z) const { return nx * x + ny * y + nz * z; }
    F beyond(F x, F y, F z) const { return d - dot(x, y, z); }
  };
  template <bool Shared>
  static PlaneLanes plane(const PacketPlanes& shared, const PacketLanes& p, int k, int o) {
    if constexpr (Shared) {
      return {L::set(shared.nx[k]), L::set(shared.ny[k]), L::set(shared.nz[k]), L::set(shared.d[k])};
    } else {
      return {L::load(p.nx[k] + o), L::load(p.ny[k] + o), L::load(p.nz[k] + o), L::load(p.d[k] + o)};
    }
  }
  template <bool Shared>
  static int planesOf(const PacketScene& sc, const PacketLanes& p, int o) {
    if constexpr (Shared) {
      return sc.pop[0].shape.planes;
    } else {
      int planes = 0;
      for (int j = 0; j < W; ++j) planes = p.planes[o + j] > planes ? p.planes[o + j] : planes;
      return planes;
    }
  }

  // --- one round's step --------------------------------------------------------------------------

  struct Incidence {
    F nx, ny, nz;  // outward normal of the face
    M inside;
    F nIce;  // ice's index on the ray's side: the ray's own, or n(theta) of an extraordinary wave inside
    F cosi, eta, sin2t;
    M tir;
  };

  // n(theta) of the extraordinary wave from cos theta (birefringence.cpp's ExtraordinaryIndex).
  static F extraordinaryIndex(F cosTheta, F no, F ne) {
    const F c2 = cosTheta * cosTheta;
    const F s = L::set(1.0f) - c2;
    const F s2 = pick(s > L::set(0.0f), s, L::set(0.0f));
    return L::set(1.0f) / L::sqrt(c2 / (no * no) + s2 / (ne * ne));
  }

  template <bool Shared, bool Biref>
  static Incidence incidence(const PacketScene& sc, const PacketLanes& p, int o, M act) {
    const I plane = L::selecti(act, L::loadi(p.plane + o), L::seti(0));
    F fnx, fny, fnz;
    if constexpr (Shared) {
      const PacketPlanes& shared = sc.pop[0].shape;
      fnx = L::gather(shared.nx, plane), fny = L::gather(shared.ny, plane), fnz = L::gather(shared.nz, plane);
    } else {
      // Lane j's plane k is at [k][j]: index k kPacketRays + j.
      alignas(32) static constexpr std::int32_t kLaneNumbers[kPacketRays] = {0, 1, 2, 3, 4, 5, 6, 7};
      static_assert(kPacketRays == 8);
      const I at = L::shl(plane, 3) + L::loadi(kLaneNumbers + o);
      fnx = L::gather(&p.nx[0][0], at), fny = L::gather(&p.ny[0][0], at), fnz = L::gather(&p.nz[0][0], at);
    }
    const M inside = L::eqi(L::loadi(p.inside + o), L::seti(-1));
    const F vz = L::load(p.vz + o);
    const F vn = L::load(p.vx + o) * fnx + L::load(p.vy + o) * fny + vz * fnz;
    const F cosi = pick(inside, vn, -vn);
    F nIce = L::load(p.index + o);
    const F nAir = L::set(sc.airIndex);
    if constexpr (Biref) {
      const M extraordinary = inside && L::eqi(L::loadi(p.wave + o), L::seti(1));
      nIce = pick(extraordinary, extraordinaryIndex(vz, nIce, nIce + L::set(sc.dn)), nIce);
    }
    const F eta = pick(inside, nIce, nAir) / pick(inside, nAir, nIce);
    const F sin2t = eta * eta * (L::set(1.0f) - cosi * cosi);
    return {fnx, fny, fnz, inside, nIce, cosi, eta, sin2t, sin2t > L::set(1.0f)};
  }

  // Which lanes at a face reflect totally (they take no Fresnel number).
  template <bool Shared, bool Biref>
  static void totalReflections(const PacketScene& sc, PacketLanes& p) {
    for (int o = 0; o < kPacketRays; o += W) {
      const M act = L::eqi(L::loadi(p.state + o), L::seti(kLaneAtFace));
      const Incidence in = incidence<Shared, Biref>(sc, p, o, act);
      L::storei(p.tir + o, L::selecti(act && in.tir, L::seti(-1), L::seti(0)));
    }
  }

  // Lanes at a face: the optics, then for the rays that stay inside the search for the next face and
  // the move to it. A ray that leaves becomes kLaneLeft (its direction and polarisation turned into
  // the lab frame); one that reaches the trace limit, or finds no next face, kLaneAbandoned. With
  // birefringent ice a ray that enters chooses its wave here; one reflected inside is marked in
  // `split` for splitWaves.
  template <bool Shared, bool Physical, bool Biref>
  static void step(const PacketScene& sc, PacketLanes& p) {
    static_assert(Physical || !Biref, "birefringence needs the physical model");
    const PacketPlanes& shared = sc.pop[0].shape;
    for (int o = 0; o < kPacketRays; o += W) {
      const M act = L::eqi(L::loadi(p.state + o), L::seti(kLaneAtFace));
      if (!L::any(act)) continue;
      const Incidence in = incidence<Shared, Biref>(sc, p, o, act);
      const M inside = in.inside, tir = in.tir;
      const F vx = L::load(p.vx + o), vy = L::load(p.vy + o), vz = L::load(p.vz + o);
      const F ex = L::load(p.ex + o), ey = L::load(p.ey + o), ez = L::load(p.ez + o);
      const F Nx = pick(inside, -in.nx, in.nx), Ny = pick(inside, -in.ny, in.ny), Nz = pick(inside, -in.nz, in.nz);
      const F cosi = in.cosi, eta = in.eta;
      const F nIce = in.nIce, nAir = L::set(sc.airIndex);
      const F n1 = pick(inside, nIce, nAir), n2 = pick(inside, nAir, nIce);
      const F cost = L::sqrt(pick(tir, L::set(0.0f), L::set(1.0f) - in.sin2t));
      const F a = n1 * cosi, b = n2 * cost, c = n2 * cosi, d = n1 * cost;
      const F rs = (a - b) / (a + b), rp = (c - d) / (c + d);
      // s across the plane of incidence (at normal incidence any direction across v: e itself).
      const F Sx0 = vy * Nz - vz * Ny, Sy0 = vz * Nx - vx * Nz, Sz0 = vx * Ny - vy * Nx;
      const F s2 = Sx0 * Sx0 + Sy0 * Sy0 + Sz0 * Sz0;
      const M normal = s2 == L::set(0.0f);
      const F invS = L::set(1.0f) / L::sqrt(pick(normal, L::set(1.0f), s2));
      const F Sx = pick(normal, ex, Sx0 * invS), Sy = pick(normal, ey, Sy0 * invS), Sz = pick(normal, ez, Sz0 * invS);
      const F Px = Sy * vz - Sz * vy, Py = Sz * vx - Sx * vz, Pz = Sx * vy - Sy * vx;
      const F Es = ex * Sx + ey * Sy + ez * Sz, Ep = ex * Px + ey * Py + ez * Pz;
      // The reflectance and the branch.
      F R;
      F Er = L::set(0.0f), Ei = L::set(0.0f), Pr = L::set(0.0f), Pi = L::set(0.0f);  // es, ep (physical)
      F rsi = L::set(0.0f), rpi = L::set(0.0f), rsr = rs, rpr = rp;  // complex r under total reflection
      if constexpr (Physical) {
        // The field's s and p amplitudes, complex: es = s.E, ep = p.E (polarisation.h).
        const F fxi = L::load(p.fx + o), fyi = L::load(p.fy + o), fzi = L::load(p.fz + o);
        Er = Es, Pr = Ep;
        Ei = fxi * Sx + fyi * Sy + fzi * Sz;
        Pi = fxi * Px + fyi * Py + fzi * Pz;
        // Total reflection: r = (a^2 - c^2 - 2 i a c)/(a^2 + c^2) with c = n2 kappa (s) or n1 kappa
        // (p), kappa = sqrt(sin^2 t - 1) (FresnelAt's phase shifts).
        const F kappa = L::sqrt(pick(tir, in.sin2t - L::set(1.0f), L::set(0.0f)));
        const F cs = n2 * kappa, cp = n1 * kappa;
        const F ds = a * a + cs * cs, dp = c * c + cp * cp;
        rsr = pick(tir, (a * a - cs * cs) / ds, rs), rsi = pick(tir, L::set(-2.0f) * a * cs / ds, L::set(0.0f));
        rpr = pick(tir, (c * c - cp * cp) / dp, rp), rpi = pick(tir, L::set(-2.0f) * c * cp / dp, L::set(0.0f));
        R = pick(tir, L::set(1.0f), rs * rs * (Er * Er + Ei * Ei) + rp * rp * (Pr * Pr + Pi * Pi));
      } else {
        const F es2 = Es * Es;
        R = pick(tir, L::set(1.0f), es2 * (rs * rs) + (L::set(1.0f) - es2) * (rp * rp));
      }
      const F u = L::load(p.fresnel + o);
      const M reflect = tir || (u < R);
      // New direction, renormalised.
      const F twoCos = cosi + cosi;
      const F shift = eta * cosi - cost;
      const F wx0 = pick(reflect, vx + twoCos * Nx, eta * vx + shift * Nx);
      const F wy0 = pick(reflect, vy + twoCos * Ny, eta * vy + shift * Ny);
      const F wz0 = pick(reflect, vz + twoCos * Nz, eta * vz + shift * Nz);
      const F invW = L::set(1.0f) / L::sqrt(wx0 * wx0 + wy0 * wy0 + wz0 * wz0);
      F wx = wx0 * invW, wy = wy0 * invW, wz = wz0 * invW;
      const F Qx = Sy * wz - Sz * wy, Qy = Sz * wx - Sx * wz, Qz = Sx * wy - Sy * wx;
      F fx, fy, fz;
      if constexpr (Physical) {
        // The new field: (coefficient es) s + (coefficient ep) (s x k'), renormalised.
        const F ts = (a + a) / (a + b), tp = (a + a) / (c + d);
        const F kr = pick(reflect, rsr, ts), ki = pick(reflect, rsi, L::set(0.0f));
        const F lr = pick(reflect, rpr, tp), li = pick(reflect, rpi, L::set(0.0f));
        const F sr = kr * Er - ki * Ei, si = kr * Ei + ki * Er;  // (k)(es)
        const F qr = lr * Pr - li * Pi, qi = lr * Pi + li * Pr;  // (l)(ep)
        F gx = sr * Sx + qr * Qx, gy = sr * Sy + qr * Qy, gz = sr * Sz + qr * Qz;
        F hx = si * Sx + qi * Qx, hy = si * Sy + qi * Qy, hz = si * Sz + qi * Qz;
        if constexpr (Biref) {
          const M enters = act && !inside && !reflect;
          if (L::any(enters)) {
            I type;
            const FieldAlong w = enter(sc, p, o, enters, {vx, vy, vz, Nx, Ny, Nz, Sx, Sy, Sz}, cosi, u, R, cost,
                                       {Er, Ei, Pr, Pi}, {gx, gy, gz, hx, hy, hz, wx, wy, wz}, type);
            gx = w.gx, gy = w.gy, gz = w.gz, hx = w.hx, hy = w.hy, hz = w.hz;
            wx = w.wx, wy = w.wy, wz = w.wz;
            L::storei(p.wave + o, L::selecti(enters, type, L::loadi(p.wave + o)));
          }
          L::storei(p.split + o, L::selecti(act && inside && reflect, L::seti(-1), L::seti(0)));
          L::store(p.sx + o, Sx), L::store(p.sy + o, Sy), L::store(p.sz + o, Sz);
        }
        const F q = (gx * gx + gy * gy + gz * gz) + (hx * hx + hy * hy + hz * hz);
        const M dark = q == L::set(0.0f);
        const F inv = L::set(1.0f) / L::sqrt(pick(dark, L::set(1.0f), q));
        fx = pick(dark, Sx, gx * inv), fy = pick(dark, Sy, gy * inv), fz = pick(dark, Sz, gz * inv);
        const F zero = L::set(0.0f);
        const auto keepIm = [&](float* arr, F v) { L::store(arr + o, pick(act, v, L::load(arr + o))); };
        keepIm(p.fx, pick(dark, zero, hx * inv)), keepIm(p.fy, pick(dark, zero, hy * inv)),
            keepIm(p.fz, pick(dark, zero, hz * inv));
      } else {
        // The polarisation turned with the ray about s.
        fx = Es * Sx + Ep * Qx, fy = Es * Sy + Ep * Qy, fz = Es * Sz + Ep * Qz;
      }
      const M leaves = act && L::differ(inside, reflect);  // refracted out, or reflected off the outside
      const M stays = act && !leaves;
      // Next face for the rays inside: least distance ahead, the present plane excluded.
      const I here = L::loadi(p.plane + o);
      const F px = L::load(p.px + o), py = L::load(p.py + o), pz = L::load(p.pz + o);
      F bestNum = L::set(1.0f), bestDen = L::set(0.0f);
      I best = L::seti(-1);
      const int planes = planesOf<Shared>(sc, p, o);
      for (int k = 0; k < planes; ++k) {
        const PlaneLanes pl = plane<Shared>(shared, p, k, o);
        const F den = pl.dot(wx, wy, wz);
        const F num0 = pl.beyond(px, py, pz);
        const F num = pick(num0 < L::set(0.0f), L::set(0.0f), num0);
        const M better = (den > L::set(0.0f)) && !L::eqi(here, L::seti(k)) && (num * bestDen < bestNum * den);
        bestNum = pick(better, num, bestNum);
        bestDen = pick(better, den, bestDen);
        best = L::selecti(better, L::seti(k), best);
      }
      const M found = !L::eqi(best, L::seti(-1));
      const M limit = !L::lti(L::loadi(p.cuts + o), L::seti(sc.traceLimit));
      const M moves = stays && found && !limit;
      const F tt = bestNum / pick(found, bestDen, L::set(1.0f));
      const auto keepIf = [&](M m, float* arr, F v) { L::store(arr + o, pick(m, v, L::load(arr + o))); };
      keepIf(act, p.vx, wx), keepIf(act, p.vy, wy), keepIf(act, p.vz, wz);
      keepIf(act, p.ex, fx), keepIf(act, p.ey, fy), keepIf(act, p.ez, fz);
      keepIf(moves, p.px, px + tt * wx), keepIf(moves, p.py, py + tt * wy), keepIf(moves, p.pz, pz + tt * wz);
      L::storei(p.plane + o, L::selecti(moves, best, here));
      L::storei(p.inside + o, L::selecti(stays, L::seti(-1), L::loadi(p.inside + o)));
      const I state = L::loadi(p.state + o);
      L::storei(p.state + o, L::selecti(leaves, L::seti(kLaneLeft),
                                        L::selecti(stays && !moves, L::seti(kLaneAbandoned), state)));
    }
  }

  // --- birefringent ice ---------------------------------------------------------------------------

  // A ray at a face: its direction, the face normal towards its side, s across the plane of incidence.
  struct FaceFrame {
    F vx, vy, vz, Nx, Ny, Nz, Sx, Sy, Sz;
  };
  // The field's s and p amplitudes, complex.
  struct Amplitudes {
    F er, ei, pr, pi;
  };
  // A field (real part g, imaginary part h, not normalised) and the direction it travels.
  struct FieldAlong {
    F gx, gy, gz, hx, hy, hz, wx, wy, wz;
  };

  // The unit eigen-polarisations of the waves of unit wave normal k with the optic axis z
  // (birefringence.cpp's EigenPolarisations): eo = unit(k x z) for the ordinary wave, ee = unit(k x
  // eo) for the extraordinary one; along the axis eo is the hint h made perpendicular to k.
  struct Eigen {
    F ox, oy, oz, ex, ey, ez;
  };
  static Eigen eigen(F kx, F ky, F kz, F hx, F hy, F hz) {
    const M along = (kx * kx + ky * ky) < L::set(1e-12f);
    const F h = hx * kx + hy * ky + hz * kz;
    const F ox0 = pick(along, hx - h * kx, ky), oy0 = pick(along, hy - h * ky, -kx);
    const F oz0 = pick(along, hz - h * kz, L::set(0.0f));
    const F io = L::set(1.0f) / L::sqrt(ox0 * ox0 + oy0 * oy0 + oz0 * oz0);
    const F ox = ox0 * io, oy = oy0 * io, oz = oz0 * io;
    const F ex0 = ky * oz - kz * oy, ey0 = kz * ox - kx * oz, ez0 = kx * oy - ky * ox;
    const F ie = L::set(1.0f) / L::sqrt(ex0 * ex0 + ey0 * ey0 + ez0 * ez0);
    return {ox, oy, oz, ex0 * ie, ey0 * ie, ez0 * ie};
  }

  // The wave that the light entering at lanes `enters` goes on as, chosen by the Fresnel number u
  // (polarisation.cpp's entry): `ordinary` is the refraction of index n_o and its field; the
  // extraordinary wave refracts with the index of its own direction, n = n(theta(k_t)), found by the
  // fixed-point iteration of RefractExtraordinary from n_o (at most four steps, each shrinking the
  // error by about dn/n). The iteration stops early once no entering lane's index changes: a lane
  // whose index repeats gives the same direction and index at every further step, so stopping
  // changes no bits and no lane depends on the others. The transmitted power n cos t |e_m . E_t|^2
  // of each wave sets its share of the 1 - R that enters (R < u <= 1 in these lanes). Returns the
  // chosen field and direction (the ordinary ones in the other lanes) and the wave type.
  static FieldAlong enter(const PacketScene& sc, const PacketLanes& p, int o, M enters, const FaceFrame& f, F cosi, F u,
                          F R, F cost, const Amplitudes& e, const FieldAlong& ord, I& type) {
    const F no = L::load(p.index + o), ne = no + L::set(sc.dn), nAir = L::set(sc.airIndex);
    const Eigen eo = eigen(ord.wx, ord.wy, ord.wz, f.Sx, f.Sy, f.Sz);
    const F aor = eo.ox * ord.gx + eo.oy * ord.gy + eo.oz * ord.gz;
    const F aoi = eo.ox * ord.hx + eo.oy * ord.hy + eo.oz * ord.hz;
    const F wo = no * cost * (aor * aor + aoi * aoi);
    // Snell's law in vector form from air into index n: k_t = eta v + (eta cos i - cos t) N.
    const F sin2i = L::set(1.0f) - cosi * cosi;
    F n = no, kx, ky, kz, ct;
    const auto refract = [&]() {
      const F eta = nAir / n;
      ct = L::sqrt(L::set(1.0f) - eta * eta * sin2i);
      const F shift = eta * cosi - ct;
      const F x = eta * f.vx + shift * f.Nx, y = eta * f.vy + shift * f.Ny, z = eta * f.vz + shift * f.Nz;
      const F inv = L::set(1.0f) / L::sqrt(x * x + y * y + z * z);
      kx = x * inv, ky = y * inv, kz = z * inv;
    };
    refract();
    for (int i = 0; i < 4; ++i) {
      const F next = extraordinaryIndex(kz, no, ne);
      if (!L::any(enters && !(next == n))) break;
      n = next;
      refract();
    }
    // Its transmissions (FresnelAt from air into n) and its field's amplitude along ee.
    const F a = nAir * cosi;
    const F ts = (a + a) / (a + n * ct), tp = (a + a) / (n * cosi + nAir * ct);
    const F pex = f.Sy * kz - f.Sz * ky, pey = f.Sz * kx - f.Sx * kz, pez = f.Sx * ky - f.Sy * kx;  // s x k_t
    const Eigen ek = eigen(kx, ky, kz, f.Sx, f.Sy, f.Sz);
    const F alongS = ek.ex * f.Sx + ek.ey * f.Sy + ek.ez * f.Sz, alongP = ek.ex * pex + ek.ey * pey + ek.ez * pez;
    const F aer = ts * e.er * alongS + tp * e.pr * alongP;
    const F aei = ts * e.ei * alongS + tp * e.pi * alongP;
    const F we = n * ct * (aer * aer + aei * aei);
    const F sum = wo + we;
    const M some = sum > L::set(0.0f);
    const F ptrans = L::set(1.0f) - R;
    const F po = pick(some, ptrans * wo / pick(some, sum, L::set(1.0f)), ptrans);
    const M ordinary = !enters || (u < R + po);
    type = L::selecti(ordinary, L::seti(0), L::seti(1));
    const M oe = ordinary && enters;
    const auto field = [&](F keep, F ao, F eoj, F ae, F eej) { return pick(oe, ao * eoj, pick(ordinary, keep, ae * eej)); };
    return {field(ord.gx, aor, eo.ox, aer, ek.ex), field(ord.gy, aor, eo.oy, aer, ek.ey),
            field(ord.gz, aor, eo.oz, aer, ek.ez), field(ord.hx, aoi, eo.ox, aei, ek.ex),
            field(ord.hy, aoi, eo.oy, aei, ek.ey), field(ord.hz, aoi, eo.oz, aei, ek.ez),
            pick(ordinary, ord.wx, kx),           pick(ordinary, ord.wy, ky),
            pick(ordinary, ord.wz, kz)};
  }

  // After the numbers of step 4 (packet.h): each lane marked in `split` that went on to its next
  // face goes on as the ordinary or the extraordinary wave of its new direction, chosen by the
  // powers |e_m . E|^2 of its reflected field (polarisation.cpp's split after an internal
  // reflection), its field the projection on that wave's eigen-polarisation, renormalised.
  static void splitWaves(PacketLanes& p) {
    for (int o = 0; o < kPacketRays; o += W) {
      const M act = L::eqi(L::loadi(p.split + o), L::seti(-1)) && L::eqi(L::loadi(p.state + o), L::seti(kLaneAtFace));
      if (!L::any(act)) continue;
      const F Sx = L::load(p.sx + o), Sy = L::load(p.sy + o), Sz = L::load(p.sz + o);
      const F rx = L::load(p.ex + o), ry = L::load(p.ey + o), rz = L::load(p.ez + o);
      const F ix = L::load(p.fx + o), iy = L::load(p.fy + o), iz = L::load(p.fz + o);
      const Eigen e = eigen(L::load(p.vx + o), L::load(p.vy + o), L::load(p.vz + o), Sx, Sy, Sz);
      const F aor = e.ox * rx + e.oy * ry + e.oz * rz, aoi = e.ox * ix + e.oy * iy + e.oz * iz;
      const F aer = e.ex * rx + e.ey * ry + e.ez * rz, aei = e.ex * ix + e.ey * iy + e.ez * iz;
      const F wo = aor * aor + aoi * aoi, we = aer * aer + aei * aei;
      const F sum = wo + we;
      const M some = sum > L::set(0.0f);
      const F po = pick(some, wo / pick(some, sum, L::set(1.0f)), L::set(1.0f));
      const M ordinary = L::load(p.waveDraw + o) < po;
      const F mr = pick(ordinary, aor, aer), mi = pick(ordinary, aoi, aei);
      const F mx = pick(ordinary, e.ox, e.ex), my = pick(ordinary, e.oy, e.ey), mz = pick(ordinary, e.oz, e.ez);
      const F q = (mr * mr + mi * mi) * (mx * mx + my * my + mz * mz);
      const M dark = q == L::set(0.0f);
      const F inv = L::set(1.0f) / L::sqrt(pick(dark, L::set(1.0f), q));
      const F zero = L::set(0.0f);
      const auto keep = [&](float* arr, F v) { L::store(arr + o, pick(act, v, L::load(arr + o))); };
      keep(p.ex, pick(dark, Sx, mr * inv * mx)), keep(p.ey, pick(dark, Sy, mr * inv * my)),
          keep(p.ez, pick(dark, Sz, mr * inv * mz));
      keep(p.fx, pick(dark, zero, mi * inv * mx)), keep(p.fy, pick(dark, zero, mi * inv * my)),
          keep(p.fz, pick(dark, zero, mi * inv * mz));
      L::storei(p.wave + o, L::selecti(act, L::selecti(ordinary, L::seti(0), L::seti(1)), L::loadi(p.wave + o)));
    }
  }

  // The lab-frame direction and polarisation (the field, physical) of the lanes that left or were
  // abandoned inside.
  template <bool Physical>
  static void toLab(PacketLanes& p) {
    for (int o = 0; o < kPacketRays; o += W) {
      const I st = L::loadi(p.state + o);
      const M out = L::eqi(st, L::seti(kLaneLeft)) || L::eqi(st, L::seti(kLaneAbandoned));
      if (!L::any(out)) continue;
      const F m00 = L::load(p.m[0] + o), m01 = L::load(p.m[1] + o), m02 = L::load(p.m[2] + o);
      const F m10 = L::load(p.m[3] + o), m11 = L::load(p.m[4] + o), m12 = L::load(p.m[5] + o);
      const F m20 = L::load(p.m[6] + o), m21 = L::load(p.m[7] + o), m22 = L::load(p.m[8] + o);
      float* const vs[3][3] = {{p.vx, p.vy, p.vz}, {p.ex, p.ey, p.ez}, {p.fx, p.fy, p.fz}};
      for (int n = 0; n < (Physical ? 3 : 2); ++n) {
        float* const* v = vs[n];
        const F x = L::load(v[0] + o), y = L::load(v[1] + o), z = L::load(v[2] + o);
        L::store(v[0] + o, pick(out, m00 * x + m01 * y + m02 * z, x));
        L::store(v[1] + o, pick(out, m10 * x + m11 * y + m12 * z, y));
        L::store(v[2] + o, pick(out, m20 * x + m21 * y + m22 * z, z));
      }
      if constexpr (Physical) {
        // The major axis of the field's ellipse: E = exp(i phi) (a + i b), a the major axis, phi =
        // atan2(2 Re.Im, Re.Re - Im.Im) / 2 (polarisation.cpp's storeField).
        const F rx = L::load(p.ex + o), ry = L::load(p.ey + o), rz = L::load(p.ez + o);
        const F ix = L::load(p.fx + o), iy = L::load(p.fy + o), iz = L::load(p.fz + o);
        const F xx = rx * rx + ry * ry + rz * rz, yy = ix * ix + iy * iy + iz * iz, xy = rx * ix + ry * iy + rz * iz;
        const F phi = L::set(0.5f) * laneAtan2<L>(L::set(2.0f) * xy, xx - yy);
        const SinCosLanes<L> cs = laneSinCos<L>(phi);
        const F gx = rx * cs.c + ix * cs.s, gy = ry * cs.c + iy * cs.s, gz = rz * cs.c + iz * cs.s;
        const F q = gx * gx + gy * gy + gz * gz;
        const F inv = L::set(1.0f) / L::sqrt(pick(q == L::set(0.0f), L::set(1.0f), q));
        L::store(p.ax + o, gx * inv), L::store(p.ay + o, gy * inv), L::store(p.az + o, gz * inv);
      }
    }
  }
};

// --- the loop (scalar bookkeeping between the vector parts; the same on every path) ------------

// Rays of one population that entered, waiting for a lane: the candidates of one batch of entry
// attempts (a PacketLanes whose lanes are candidates), in candidate order.
struct EntryQueue {
  PacketLanes candidates;
  std::int8_t entry[kPacketRays];     // candidate of each waiting ray, -1 for an abandoned ray
  std::int32_t refused[kPacketRays];  // refused attempts before it
  PacketRayStart abandoned[kPacketRays];
  int head = 0, count = 0;
  std::int32_t pending = 0;  // refused attempts since the last waiting ray
};

// Bit j set where lane j of the array holds `value`.
inline unsigned LanesHolding(const std::int32_t* a, std::int32_t value) {
  unsigned bits = 0;
  for (int j = 0; j < kPacketRays; ++j) bits |= static_cast<unsigned>(a[j] == value) << j;
  return bits;
}

// Templates of the lanes type, like everything in this header, so that no path's translation unit
// provides another path's code.
template <class L>
struct PacketBooks {
  static void draw(platform::Random& rng, std::int16_t iseed, PacketLanes& p, int lane, int slot, int count) {
    for (int i = 0; i < count; ++i) {
      const float u = rng.uniform(iseed);
      p.u[slot + i][lane] = u;
      p.k[slot + i][lane] = static_cast<std::int32_t>(u * 32768.0f);  // k/32768 exactly, 0 for 1e-13
    }
  }

  static void setPlanes(PacketLanes& c, int j, const PacketPlanes& s, int maxPlanes) {
    for (int k = 0; k < s.planes; ++k) {
      c.nx[k][j] = s.nx[k], c.ny[k][j] = s.ny[k], c.nz[k][j] = s.nz[k], c.d[k][j] = s.d[k];
      c.face[k][j] = s.face[k];
    }
    // Up to the scene's widest crystal: padding that no ray cuts.
    for (int k = s.planes; k < maxPlanes; ++k) c.nx[k][j] = c.ny[k][j] = c.nz[k][j] = 0.0f, c.d[k][j] = 1.0f;
    c.planes[j] = s.planes;
  }

  // A batch of kPacketRays entry attempts of population q into its (empty) queue.
  template <bool Shared>
  static void attemptBatch(const PacketScene& sc, PacketSource& src, platform::Random& rng, std::int32_t q,
                           EntryQueue& queue, const PacketTables& t) {
    PacketLanes& c = queue.candidates;
    const PacketPopulation& pop = sc.pop[q];
    const int orientation = UniformsOf(pop.zenith) + UniformsOf(pop.azimuth) + UniformsOf(pop.roll);
    PacketPlanes drawn;
    for (int j = 0; j < kPacketRays; ++j) {
      PacketRayStart& r = c.start[j];
      src.startAttempt(rng, q, r);
      r.population = q;
      c.state[j] = kLaneAttempt;
      c.pop[j] = q;
      draw(rng, src.iseed, c, j, kSunSlot, 3);
      c.radius[j] = pop.radius;
      if constexpr (Shared) {
      } else if (pop.fixedShape) {
        setPlanes(c, j, pop.shape, sc.maxPlanes);
      } else {
        src.drawShape(rng, q, drawn);
        setPlanes(c, j, drawn, sc.maxPlanes);
        // A drawn crystal larger than the population's disk takes a disk of its own (the convex walk's).
        if (drawn.radius > pop.radius) c.radius[j] = drawn.radius;
      }
      draw(rng, src.iseed, c, j, kOrientationSlot, orientation);
      draw(rng, src.iseed, c, j, kEntrySlot, 2);
    }
    PacketWalk<L>::template attempt<Shared>(sc, c, t);
    queue.head = queue.count = 0;
    for (int j = 0; j < kPacketRays; ++j) {
      if (c.state[j] == kLaneAtFace) {
        queue.entry[queue.count] = static_cast<std::int8_t>(j);
        queue.refused[queue.count++] = queue.pending;
        queue.pending = 0;
      } else if (++queue.pending >= sc.maxRefusedEntries) {
        queue.abandoned[queue.count] = c.start[j];
        queue.entry[queue.count] = -1;
        queue.refused[queue.count++] = queue.pending;
        queue.pending = 0;
      }
    }
  }

  template <bool Physical, bool Onward = false>
  static void emit(PacketLanes& p, int lane, PacketOutcome outcome, PacketRay* out, int& done, bool above = false) {
    if constexpr (Onward) {
      PacketRay& r = out[done];
      r.crystals = p.crystals[lane];
      r.lastCuts = p.cuts[lane] - p.base[lane];
      r.above = above ? 1 : 0;
      r.truncated = p.truncated[lane];
      for (int i = 0; i < kPacketPathCrystals; ++i) r.pathPopulation[i] = p.pathPopulation[lane][i];
    }
    PacketRay& r = out[done++];
    r.start = p.start[lane];
    r.dir[0] = p.vx[lane], r.dir[1] = p.vy[lane], r.dir[2] = p.vz[lane];
    if constexpr (Physical) {
      r.pol[0] = p.ax[lane], r.pol[1] = p.ay[lane], r.pol[2] = p.az[lane];
      r.fieldRe[0] = p.ex[lane], r.fieldRe[1] = p.ey[lane], r.fieldRe[2] = p.ez[lane];
      r.fieldIm[0] = p.fx[lane], r.fieldIm[1] = p.fy[lane], r.fieldIm[2] = p.fz[lane];
    } else {
      r.pol[0] = p.ex[lane], r.pol[1] = p.ey[lane], r.pol[2] = p.ez[lane];
    }
    r.ray = p.ray[lane];
    r.cuts = p.cuts[lane];
    r.refused = p.refused[lane];
    r.outcome = outcome;
    r.wave = static_cast<std::int8_t>(p.wave[lane]);
    r.pathFaces = static_cast<std::int8_t>(p.cuts[lane] < kPacketPathFaces ? p.cuts[lane] : kPacketPathFaces);
    if constexpr (Onward) r.pathFaces = static_cast<std::int8_t>(p.pathEntries[lane]);
    for (int i = 0; i < kPacketPathFaces; ++i) r.path[i] = p.path[lane][i];
    p.state[lane] = kLaneEmpty;
  }

  // A ray that left the layer before its first crystal: the light's numbers, then its direction in
  // the sun's disk and its polarisation from the next three (attempt's formulas, one ray).
  template <bool Physical>
  static void emitUntouched(const PacketScene& sc, PacketSource& src, platform::Random& rng, const PacketTables& t,
                            std::int32_t ray, bool above, PacketRay* out, int& done) {
    PacketRay& r = out[done++];
    r = PacketRay{};
    src.startAttempt(rng, 0, r.start);
    r.start.population = 0;
    src.settleLight(r.start);
    std::int32_t k[3];
    for (int i = 0; i < 3; ++i) k[i] = static_cast<std::int32_t>(rng.uniform(src.iseed) * 32768.0f);
    const PacketSun& sun = sc.sun;
    float ax = sun.dir[0], ay = sun.dir[1], az = sun.dir[2];
    if (sun.disk != nullptr) {
      const float sd = sun.disk->sin[k[0]], cd = sun.disk->cos[k[0]];
      const float cs = t.turnCos[k[1]], ss = t.turnSin[k[1]];
      const float ct = sun.cosTheta, st = sun.sinTheta, cp = sun.cosPhi, sp = sun.sinPhi;
      ax = (ct * cp * cs - sp * ss) * sd + cd * ax;
      ay = (ct * sp * cs + cp * ss) * sd + cd * ay;
      az = st * sd * cs + cd * az;
    }
    const float rho2 = ax * ax + ay * ay;
    const bool vertical = rho2 == 0.0f;
    const float rho = std::sqrt(rho2);
    const float invRho = 1.0f / (vertical ? 1.0f : rho);
    const float cphi = vertical ? 1.0f : ax * invRho, sphi = vertical ? 0.0f : ay * invRho;
    const float c = t.turnCos[k[2]], s = t.turnSin[k[2]];
    r.dir[0] = ax, r.dir[1] = ay, r.dir[2] = az;
    r.pol[0] = az * cphi * c - sphi * s;
    r.pol[1] = az * sphi * c + cphi * s;
    r.pol[2] = -(c * rho);
    if constexpr (Physical)
      for (int i = 0; i < 3; ++i) r.fieldRe[i] = r.pol[i], r.fieldIm[i] = 0.0f;
    r.ray = ray;
    r.outcome = PacketOutcome::Left;
    r.above = above ? 1 : 0;
  }

  static void emitRefused(const PacketRayStart& start, std::int32_t ray, std::int32_t refused, PacketRay* out,
                          int& done) {
    PacketRay& r = out[done++];
    r = PacketRay{};
    r.start = start;
    r.ray = ray;
    r.refused = refused;
    r.outcome = PacketOutcome::Abandoned;
  }

  template <bool Shared, bool Onward = false>
  static void notePath(const PacketScene& sc, PacketLanes& p, int lane) {
    const int c = p.cuts[lane];
    const std::int8_t face = Shared ? sc.pop[0].shape.face[p.plane[lane]] : p.face[p.plane[lane]][lane];
    if constexpr (Onward) {
      pushPath(p, lane, face);
    } else {
      if (c < kPacketPathFaces) p.path[lane][c] = face;
    }
    p.cuts[lane] = c + 1;
  }

  // paths/path.h's rules: entries beyond kPacketPathFaces are dropped and the path marked.
  static void pushPath(PacketLanes& p, int lane, std::int8_t entry) {
    if (p.pathEntries[lane] < kPacketPathFaces) {
      p.path[lane][p.pathEntries[lane]++] = entry;
    } else {
      p.truncated[lane] = 1;
    }
  }

  // A ray of a run of several crystals a ray entered its next crystal (at its entry face): counted,
  // and its path goes on past a 0 with the crystal's population.
  template <bool Shared>
  static void enterCrystal(const PacketScene& sc, PacketLanes& p, int lane) {
    const int n = p.crystals[lane];
    if (n > 0) pushPath(p, lane, 0);
    p.pathPopulation[lane][n < kPacketPathCrystals ? n : kPacketPathCrystals - 1] = static_cast<std::int8_t>(p.pop[lane]);
    p.crystals[lane] = n + 1;
    p.base[lane] = p.cuts[lane];
    notePath<Shared, true>(sc, p, lane);
  }

  // The layer's free path of a ray: true when it stays in the layer, `above` when it left upwards
  // (the ray loop's freePath: the depth grows by -ln u along -vz).
  static bool staysInLayer(const PacketScene& sc, PacketSource& src, platform::Random& rng, float& depth, float vz,
                           bool& above) {
    float u;
    do {
      u = rng.uniform(src.iseed);
    } while (u < 1.0E-32f);
    const float fpath = FreePathDepth(u);
    depth = depth - vz * fpath;
    above = depth < 0.0f;
    return !above && !(depth > sc.tau);
  }

  // A ray going on to its next crystal: its population drawn, its lane an entry attempt of its own.
  template <bool Shared>
  static void goOn(const PacketScene& sc, PacketSource& src, platform::Random& rng, PacketLanes& p, int j) {
    const std::int32_t q = src.population(rng);
    const PacketPopulation& pop = sc.pop[q];
    p.pop[j] = q;
    p.start[j].population = q;
    p.radius[j] = pop.radius;
    if constexpr (!Shared)
      if (pop.fixedShape) setPlanes(p, j, pop.shape, sc.maxPlanes);
    p.refusedInRow[j] = 0;
    p.state[j] = kLaneAttempt;
  }

  // Step 6 (packet.h): the numbers of every entry attempt of its own, in lane order, and the test.
  template <bool Shared>
  static void attemptOwn(const PacketScene& sc, PacketSource& src, platform::Random& rng, PacketLanes& p, unsigned lanes,
                         const PacketTables& t) {
    PacketPlanes drawn;
    for (unsigned b = lanes; b != 0; b &= b - 1u) {
      const int j = __builtin_ctz(b);
      const std::int32_t q = p.pop[j];
      const PacketPopulation& pop = sc.pop[q];
      if constexpr (!Shared) {
        if (!pop.fixedShape) {
          src.drawShape(rng, q, drawn);
          setPlanes(p, j, drawn, sc.maxPlanes);
          p.radius[j] = drawn.radius > pop.radius ? drawn.radius : pop.radius;
        }
      }
      draw(rng, src.iseed, p, j, kOrientationSlot, UniformsOf(pop.zenith) + UniformsOf(pop.azimuth) + UniformsOf(pop.roll));
      draw(rng, src.iseed, p, j, kEntrySlot, 2);
    }
    PacketWalk<L>::template attempt<Shared, true>(sc, p, t);
  }

  // Candidate i of the queue into lane j, at its entry face.
  template <bool Shared>
  static void take(PacketSource& src, PacketLanes& p, int j, const PacketLanes& c, int i, int maxPlanes) {
    p.px[j] = c.px[i], p.py[j] = c.py[i], p.pz[j] = c.pz[i];
    p.vx[j] = c.vx[i], p.vy[j] = c.vy[i], p.vz[j] = c.vz[i];
    p.ex[j] = c.ex[i], p.ey[j] = c.ey[i], p.ez[j] = c.ez[i];
    p.fx[j] = c.fx[i], p.fy[j] = c.fy[i], p.fz[j] = c.fz[i];
    for (int r = 0; r < 9; ++r) p.m[r][j] = c.m[r][i];
    p.start[j] = c.start[i];
    src.settleLight(p.start[j]);
    p.index[j] = p.start[j].index;
    if constexpr (!Shared) {
      const int planes = c.planes[i];
      for (int k = 0; k < planes; ++k) {
        p.nx[k][j] = c.nx[k][i], p.ny[k][j] = c.ny[k][i], p.nz[k][j] = c.nz[k][i], p.d[k][j] = c.d[k][i];
        p.face[k][j] = c.face[k][i];
      }
      for (int k = planes; k < maxPlanes; ++k) p.nx[k][j] = p.ny[k][j] = p.nz[k][j] = 0.0f, p.d[k][j] = 1.0f;
      p.planes[j] = planes;
    }
    p.plane[j] = c.plane[i];
    p.inside[j] = 0;
    p.wave[j] = 0;
    p.state[j] = kLaneAtFace;
    p.cuts[j] = 0;
  }
};

// Traces `rays` rays from the stream rng into out[0 .. rays-1] (in the order they end); returns
// how many ended (all of them).
template <class L, bool Shared, bool Physical, bool Biref, bool Onward>
int walkPackets(const PacketScene& sc, PacketSource& src, platform::Random& rng, int rays, PacketRay* out) {
  using Walk = PacketWalk<L>;
  using Books = PacketBooks<L>;
  const PacketTables& tables = packetTables();
  PacketLanes p{};
  EntryQueue queues[kPacketPopulations]{};
  int started = 0, done = 0;
  while (done < rays) {
    // 1. fill: each empty lane's ray draws its population and takes that population's next waiting
    // ray (a new batch of its attempts when none waits).
    unsigned empty = LanesHolding(p.state, kLaneEmpty);
    if (sc.refill || empty == (1u << kPacketRays) - 1u) {
      for (; empty != 0 && started < rays; empty &= empty - 1u) {
        const int j = __builtin_ctz(empty);
        while (started < rays) {
          float depth = 0.0f;
          if constexpr (Onward) {
            // 0. a layer's free path to the first crystal, along the sun's central direction (a
            // count of crystals below 0.1 meets none: the ray loop's test).
            bool above = false;
            const bool none = sc.tau > 0.0f ? !Books::staysInLayer(sc, src, rng, depth, sc.sun.dir[2], above)
                                            : !(0.1f <= -sc.tau);
            if (none) {
              Books::template emitUntouched<Physical>(sc, src, rng, tables, started++, above, out, done);
              continue;
            }
          }
          const std::int32_t pop = src.population(rng);
          EntryQueue& q = queues[pop];
          while (q.head == q.count) Books::template attemptBatch<Shared>(sc, src, rng, pop, q, tables);
          const int i = q.head++;
          if (q.entry[i] < 0) {
            src.settleLight(q.abandoned[i]);
            Books::emitRefused(q.abandoned[i], started++, q.refused[i], out, done);
            continue;
          }
          Books::template take<Shared>(src, p, j, q.candidates, q.entry[i], sc.maxPlanes);
          p.ray[j] = started++;
          p.refused[j] = q.refused[i];
          if constexpr (Onward) {
            p.pop[j] = pop;
            p.crystals[j] = 0;
            p.pathEntries[j] = 0;
            p.truncated[j] = 0;
            p.depth[j] = depth;
            Books::template enterCrystal<Shared>(sc, p, j);
          } else {
            Books::template notePath<Shared>(sc, p, j);
          }
          break;
        }
      }
    }
    if constexpr (Onward) {
      // 6. the entry attempts of rays going on to another crystal, from their own direction.
      if (const unsigned own = LanesHolding(p.state, kLaneAttempt); own != 0) {
        Books::template attemptOwn<Shared>(sc, src, rng, p, own, tables);
        for (unsigned b = own; b != 0; b &= b - 1u) {
          const int j = __builtin_ctz(b);
          if (p.state[j] == kLaneAtFace) {
            p.inside[j] = 0;
            p.wave[j] = 0;
            Books::template enterCrystal<Shared>(sc, p, j);
          } else if (++p.refusedInRow[j] >= sc.maxRefusedEntries) {
            Books::template emit<Physical, true>(p, j, PacketOutcome::Abandoned, out, done);
          }
        }
      }
    }
    // 2. step: the Fresnel numbers (none under total reflection), the optics and the moves.
    const unsigned atFace = LanesHolding(p.state, kLaneAtFace);
    if (atFace == 0) continue;
    Walk::template totalReflections<Shared, Biref>(sc, p);
    for (unsigned b = atFace; b != 0; b &= b - 1u) {
      const int j = __builtin_ctz(b);
      if (p.tir[j] == 0) p.fresnel[j] = rng.uniform(src.iseed);
    }
    std::int32_t before[kPacketRays];
    for (int j = 0; j < kPacketRays; ++j) before[j] = p.plane[j];
    Walk::template step<Shared, Physical, Biref>(sc, p);
    if constexpr (Biref) {
      // 4. the numbers of the waves after a reflection inside, for the rays that go on.
      bool splits = false;
      for (unsigned b = atFace; b != 0; b &= b - 1u) {
        const int j = __builtin_ctz(b);
        if (p.split[j] != 0 && p.state[j] == kLaneAtFace) p.waveDraw[j] = rng.uniform(src.iseed), splits = true;
      }
      if (splits) Walk::splitWaves(p);
    }
    Walk::template toLab<Physical>(p);
    for (unsigned b = atFace; b != 0; b &= b - 1u) {
      const int j = __builtin_ctz(b);
      if (p.state[j] == kLaneLeft) {
        bool above = false;
        if constexpr (Onward) {
          // 5. another crystal: in a layer after a free path, else while the ray has met fewer than -tau.
          const bool on = sc.tau > 0.0f ? Books::staysInLayer(sc, src, rng, p.depth[j], p.vz[j], above)
                                        : static_cast<float>(p.crystals[j]) + 0.1f <= -sc.tau;
          if (on) {
            Books::template goOn<Shared>(sc, src, rng, p, j);
            continue;
          }
        }
        Books::template emit<Physical, Onward>(p, j, PacketOutcome::Left, out, done, above);
      } else if (p.state[j] == kLaneAbandoned) {
        Books::template emit<Physical, Onward>(p, j, PacketOutcome::Abandoned, out, done);
      } else if (p.plane[j] != before[j]) {
        Books::template notePath<Shared, Onward>(sc, p, j);
      }
    }
  }
  return done;
}

// The walk of the scene's optics; Onward for rays that meet more than one crystal (a separate
// instantiation, so the runs of one crystal a ray keep their code and their bits). One crystal for
// the whole scene (one population of fixed shape): its planes are broadcast to the lanes, never
// copied into them.
template <class L, bool Onward>
int walkPacketsOf(const PacketScene& sc, PacketSource& src, platform::Random& rng, int rays, PacketRay* out) {
  const bool shared = sc.populations == 1 && sc.pop[0].fixedShape;
  if (sc.physical && sc.birefringent) {
    if (shared) return walkPackets<L, true, true, true, Onward>(sc, src, rng, rays, out);
    return walkPackets<L, false, true, true, Onward>(sc, src, rng, rays, out);
  }
  if (sc.physical) {
    if (shared) return walkPackets<L, true, true, false, Onward>(sc, src, rng, rays, out);
    return walkPackets<L, false, true, false, Onward>(sc, src, rng, rays, out);
  }
  if (shared) return walkPackets<L, true, false, false, Onward>(sc, src, rng, rays, out);
  return walkPackets<L, false, false, false, Onward>(sc, src, rng, rays, out);
}

// The lanes of a register that hold no ray (or a ray at another stage) compute on whatever they
// hold, and every case of a select is computed: divisions by zero and invalid operations there are
// expected and unused. So the walk runs with the program's floating-point traps held and the flags
// it raises dropped (as the window system's calls do, platform/window.cpp).
template <class L>
int WalkPackets(const PacketScene& sc, PacketSource& src, platform::Random& rng, int rays, PacketRay* out) {
  struct HeldTraps {
    std::fenv_t env;
    HeldTraps() { std::feholdexcept(&env); }
    ~HeldTraps() {
      std::feclearexcept(FE_ALL_EXCEPT);
      std::fesetenv(&env);
    }
  } held;
  if (sc.tau != -1.0f) return walkPacketsOf<L, true>(sc, src, rng, rays, out);
  return walkPacketsOf<L, false>(sc, src, rng, rays, out);
}

}  // namespace iceray::simd
