// The packet walk: the rays of a block through a convex crystal, kPacketRays at a time in lanes
// (packet.h for the order of the draws). Each round fills the lanes that need an entry attempt,
// steps every lane at a face through the optics, and moves the rays that stay inside to their next
// face. Written once over a lanes type L (lanes.h); the loop's decisions are taken per packet and
// per lane from the stored states, never from the register width, so every path takes the same
// ones and gives the same bits.
//
// Geometry in the crystal frame: the sunlight's direction is turned into it (v = M^T sun), the
// entry is the slab test of the line against every plane (Kay and Kajiya, "Ray tracing complex
// scenes", SIGGRAPH 1986: the latest entering plane against the earliest leaving one), and inside
// the next face is the plane with the least positive distance, compared as cross products
// (num_k den_best < num_best den_k, all den > 0) so that only the winner is divided.
//
// Optics at a face in vector form, without angles (Hecht, "Optics", 4th ed., 2002, sec. 4.6):
// cos i = -v.N (N the face normal towards the incident side), sin^2 t = (n1/n2)^2 (1 - cos^2 i),
// total internal reflection when sin^2 t > 1; amplitude coefficients
//   rs = (n1 cos i - n2 cos t)/(n1 cos i + n2 cos t), rp = (n2 cos i - n1 cos t)/(n2 cos i + n1 cos t),
//   ts = 2 n1 cos i/(n1 cos i + n2 cos t),          tp = 2 n1 cos i/(n2 cos i + n1 cos t);
// the reflectance of the ray's own linear polarisation e: R = rs^2 (e.s)^2 + rp^2 (e.p)^2 with s
// across the plane of incidence and p = s x v; the Monte-Carlo choice reflects when u < R;
// reflected v + 2 cos i N, refracted (n1/n2) v + ((n1/n2) cos i - cos t) N; the field turns with
// its s and p parts weighted by the coefficients (1 each under total internal reflection) and is
// normalised again.
#pragma once

#include <cstdint>

#include "iceray/crystal/simd/lane_elementary.h"
#include "iceray/crystal/simd/packet.h"
#include "iceray/crystal/simd/packet_tables.h"

namespace iceray::simd {

// Lane states.
enum : std::int32_t { kLaneEmpty = 0, kLaneAttempt = 1, kLaneAtFace = 2, kLaneLeft = 3, kLaneAbandoned = 4 };

inline constexpr int kMaxAttemptUniforms = 9;

// The state of a packet's rays, a structure of arrays across lanes.
struct PacketLanes {
  alignas(32) float px[kPacketRays], py[kPacketRays], pz[kPacketRays];
  alignas(32) float vx[kPacketRays], vy[kPacketRays], vz[kPacketRays];
  alignas(32) float ex[kPacketRays], ey[kPacketRays], ez[kPacketRays];
  alignas(32) float m[9][kPacketRays];  // crystal to lab, row-major
  alignas(32) float u[kMaxAttemptUniforms][kPacketRays];
  alignas(32) std::int32_t k[kMaxAttemptUniforms][kPacketRays];
  alignas(32) float fresnel[kPacketRays];
  alignas(32) std::int32_t state[kPacketRays];
  alignas(32) std::int32_t inside[kPacketRays];  // 0 outside (at the entry face), -1 inside
  alignas(32) std::int32_t plane[kPacketRays];   // plane of the current face
  alignas(32) std::int32_t cuts[kPacketRays];
  std::int32_t ray[kPacketRays];
  std::int32_t refused[kPacketRays];
  std::int8_t path[kPacketRays][kPacketPathFaces];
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
        return laneSinCos<L>(L::set(v.a) + L::set(v.b - v.a) * u0);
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

  // --- one round's vector parts -----------------------------------------------------------------

  // Lanes in kLaneAttempt: orientation, entry point and polarisation from their numbers, then the
  // slab test. A hit puts the lane at its entry face (kLaneAtFace, outside); a miss leaves it in
  // kLaneAttempt with refused + 1 (counted by the caller from the entry plane -1).
  static void attempt(const PacketScene& sc, PacketLanes& p, const PacketTables& t) {
    const PacketPlanes& cr = sc.crystal;
    for (int o = 0; o < kPacketRays; o += W) {
      const M act = L::eqi(L::loadi(p.state + o), L::seti(kLaneAttempt));
      if (!L::any(act)) continue;
      int slot = 0;
      const SinCosLanes<L> zen = angle(sc.zenith, p, slot, o, t);
      slot += UniformsOf(sc.zenith);
      const SinCosLanes<L> az = angle(sc.azimuth, p, slot, o, t);
      slot += UniformsOf(sc.azimuth);
      const SinCosLanes<L> roll = angle(sc.roll, p, slot, o, t);
      slot += UniformsOf(sc.roll);
      const F c1 = az.c, s1 = az.s, c2 = zen.c, s2 = zen.s, c3 = roll.c, s3 = roll.s;
      const F m00 = c1 * c3 - s1 * c2 * s3, m01 = -c1 * s3 - s1 * c2 * c3, m02 = s1 * s2;
      const F m10 = s1 * c3 + c1 * c2 * s3, m11 = -s1 * s3 + c1 * c2 * c3, m12 = -c1 * s2;
      const F m20 = s2 * s3, m21 = s2 * c3, m22 = c2;
      // v = M^T sun.
      const F sx = L::set(sc.sun[0]), sy = L::set(sc.sun[1]), sz = L::set(sc.sun[2]);
      const F vx = m00 * sx + m10 * sy + m20 * sz;
      const F vy = m01 * sx + m11 * sy + m21 * sz;
      const F vz = m02 * sx + m12 * sy + m22 * sz;
      // The entry frame: a = (vy, -vx, 0) normalised ((1, 0, 0) for v along the axis), b = v x a.
      const F q = vy * vy + vx * vx;
      const M axial = q == L::set(0.0f);
      const F inv = L::set(1.0f) / L::sqrt(L::select(axial, L::set(1.0f), q));
      const F ax = L::select(axial, L::set(1.0f), vy * inv), ay = L::select(axial, L::set(0.0f), -vx * inv);
      const F bx = -vz * ay, by = vz * ax, bz = vx * ay - vy * ax;
      const F qb = bx * bx + by * by + bz * bz;
      const F invB = L::set(1.0f) / L::sqrt(qb);
      const F bxn = bx * invB, byn = by * invB, bzn = bz * invB;
      // Entry point on the disk of the crystal's radius: psi then rho.
      const I kPsi = L::loadi(p.k[slot] + o);
      const F cPsi = L::gather(t.turnCos, kPsi), sPsi = L::gather(t.turnSin, kPsi);
      const F rho = L::set(cr.radius) * L::sqrt(L::load(p.u[slot + 1] + o));
      const F rc = rho * cPsi, rs = rho * sPsi;
      const F x0 = rc * ax + rs * bxn, y0 = rc * ay + rs * byn, z0 = rs * bzn;
      // Polarisation across v.
      const I kPol = L::loadi(p.k[slot + 2] + o);
      const F cPol = L::gather(t.turnCos, kPol), sPol = L::gather(t.turnSin, kPol);
      const F ex = cPol * ax + sPol * bxn, ey = cPol * ay + sPol * byn, ez = sPol * bzn;
      // Slab test.
      F tIn = L::set(-3.0e38f), tOut = L::set(3.0e38f);
      I inPlane = L::seti(-1);
      M miss = !act;
      for (int k = 0; k < cr.planes; ++k) {
        const F nx = L::set(cr.nx[k]), ny = L::set(cr.ny[k]), nz = L::set(cr.nz[k]);
        const F den = nx * vx + ny * vy + nz * vz;
        const F num = L::set(cr.d[k]) - (nx * x0 + ny * y0 + nz * z0);
        const M toward = den < L::set(0.0f), away = den > L::set(0.0f);
        const F tk = num / L::select(toward || away, den, L::set(1.0f));
        const M later = toward && (tk > tIn);
        tIn = L::select(later, tk, tIn);
        inPlane = L::selecti(later, L::seti(k), inPlane);
        tOut = L::select(away && (tk < tOut), tk, tOut);
        miss = miss || (!(toward || away) && (num < L::set(0.0f)));
      }
      const M hit = act && !miss && (tIn < tOut) && !L::eqi(inPlane, L::seti(-1));
      const auto keep = [&](float* a, F v) { L::store(a + o, L::select(act, v, L::load(a + o))); };
      const auto keepHit = [&](float* a, F v) { L::store(a + o, L::select(hit, v, L::load(a + o))); };
      keep(p.m[0], m00), keep(p.m[1], m01), keep(p.m[2], m02);
      keep(p.m[3], m10), keep(p.m[4], m11), keep(p.m[5], m12);
      keep(p.m[6], m20), keep(p.m[7], m21), keep(p.m[8], m22);
      keep(p.vx, vx), keep(p.vy, vy), keep(p.vz, vz);
      keep(p.ex, ex), keep(p.ey, ey), keep(p.ez, ez);
      keepHit(p.px, x0 + tIn * vx), keepHit(p.py, y0 + tIn * vy), keepHit(p.pz, z0 + tIn * vz);
      L::storei(p.plane + o, L::selecti(act, L::selecti(hit, inPlane, L::seti(-1)), L::loadi(p.plane + o)));
      L::storei(p.state + o, L::selecti(hit, L::seti(kLaneAtFace), L::loadi(p.state + o)));
      L::storei(p.inside + o, L::selecti(act, L::seti(0), L::loadi(p.inside + o)));
    }
  }

  // Lanes at a face: the optics, then for the rays that stay inside the search for the next face and
  // the move to it. A ray that leaves becomes kLaneLeft (its direction and field turned into the
  // lab frame); one that reaches the trace limit, or finds no next face, kLaneAbandoned.
  static void step(const PacketScene& sc, PacketLanes& p) {
    const PacketPlanes& cr = sc.crystal;
    const F nIce = L::set(sc.index), nAir = L::set(sc.airIndex);
    for (int o = 0; o < kPacketRays; o += W) {
      const M act = L::eqi(L::loadi(p.state + o), L::seti(kLaneAtFace));
      if (!L::any(act)) continue;
      const I plane = L::loadi(p.plane + o);
      const M inside = L::eqi(L::loadi(p.inside + o), L::seti(-1));
      const I safePlane = L::selecti(act, plane, L::seti(0));
      const F fnx = L::gather(cr.nx, safePlane), fny = L::gather(cr.ny, safePlane), fnz = L::gather(cr.nz, safePlane);
      const F vx = L::load(p.vx + o), vy = L::load(p.vy + o), vz = L::load(p.vz + o);
      const F ex = L::load(p.ex + o), ey = L::load(p.ey + o), ez = L::load(p.ez + o);
      const F vn = vx * fnx + vy * fny + vz * fnz;
      // N towards the incident side.
      const F Nx = L::select(inside, -fnx, fnx), Ny = L::select(inside, -fny, fny), Nz = L::select(inside, -fnz, fnz);
      const F cosi = L::select(inside, vn, -vn);
      const F n1 = L::select(inside, nIce, nAir), n2 = L::select(inside, nAir, nIce);
      const F eta = n1 / n2;
      const F sin2t = eta * eta * (L::set(1.0f) - cosi * cosi);
      const M tir = sin2t > L::set(1.0f);
      const F cost = L::sqrt(L::select(tir, L::set(0.0f), L::set(1.0f) - sin2t));
      const F a = n1 * cosi, b = n2 * cost, c = n2 * cosi, d = n1 * cost;
      const F sPlus = a + b, pPlus = c + d;
      const F rs = (a - b) / sPlus, rp = (c - d) / pPlus;
      const F ts = (a + a) / sPlus, tp = (a + a) / pPlus;
      // s across the plane of incidence (any direction across v at normal incidence: e itself).
      const F Sx0 = vy * Nz - vz * Ny, Sy0 = vz * Nx - vx * Nz, Sz0 = vx * Ny - vy * Nx;
      const F s2 = Sx0 * Sx0 + Sy0 * Sy0 + Sz0 * Sz0;
      const M normal = s2 < L::set(1e-12f);
      const F invS = L::set(1.0f) / L::sqrt(L::select(normal, L::set(1.0f), s2));
      const F Sx = L::select(normal, ex, Sx0 * invS), Sy = L::select(normal, ey, Sy0 * invS),
              Sz = L::select(normal, ez, Sz0 * invS);
      const F Px = Sy * vz - Sz * vy, Py = Sz * vx - Sx * vz, Pz = Sx * vy - Sy * vx;
      const F Es = ex * Sx + ey * Sy + ez * Sz, Ep = ex * Px + ey * Py + ez * Pz;
      const F R = L::select(tir, L::set(1.0f), rs * rs * (Es * Es) + rp * rp * (Ep * Ep));
      const M reflect = tir || (L::load(p.fresnel + o) < R);
      // New direction.
      const F twoCos = cosi + cosi;
      const F shift = eta * cosi - cost;
      const F wx0 = L::select(reflect, vx + twoCos * Nx, eta * vx + shift * Nx);
      const F wy0 = L::select(reflect, vy + twoCos * Ny, eta * vy + shift * Ny);
      const F wz0 = L::select(reflect, vz + twoCos * Nz, eta * vz + shift * Nz);
      const F invW = L::set(1.0f) / L::sqrt(wx0 * wx0 + wy0 * wy0 + wz0 * wz0);
      const F wx = wx0 * invW, wy = wy0 * invW, wz = wz0 * invW;
      // New field: s keeps its axis, p turns with the ray.
      const F Qx = Sy * wz - Sz * wy, Qy = Sz * wx - Sx * wz, Qz = Sx * wy - Sy * wx;
      const F as = L::select(reflect, L::select(tir, L::set(1.0f), rs), ts) * Es;
      const F ap = L::select(reflect, L::select(tir, L::set(1.0f), rp), tp) * Ep;
      const F fx0 = as * Sx + ap * Qx, fy0 = as * Sy + ap * Qy, fz0 = as * Sz + ap * Qz;
      const F qf = fx0 * fx0 + fy0 * fy0 + fz0 * fz0;
      const M dark = qf == L::set(0.0f);
      const F invF = L::set(1.0f) / L::sqrt(L::select(dark, L::set(1.0f), qf));
      const F fx = L::select(dark, Sx, fx0 * invF), fy = L::select(dark, Sy, fy0 * invF),
              fz = L::select(dark, Sz, fz0 * invF);
      const M leaves = act && L::differ(inside, reflect);  // refracted out, or reflected off the outside
      const M stays = act && !leaves;
      // Next face for the rays inside: least positive distance, current plane excluded.
      const F px = L::load(p.px + o), py = L::load(p.py + o), pz = L::load(p.pz + o);
      F bestNum = L::set(1.0f), bestDen = L::set(0.0f);
      I best = L::seti(-1);
      for (int k = 0; k < cr.planes; ++k) {
        const F nx = L::set(cr.nx[k]), ny = L::set(cr.ny[k]), nz = L::set(cr.nz[k]);
        const F den = nx * wx + ny * wy + nz * wz;
        const F num0 = L::set(cr.d[k]) - (nx * px + ny * py + nz * pz);
        const F num = L::select(num0 < L::set(0.0f), L::set(0.0f), num0);
        const M better = (den > L::set(0.0f)) && !L::eqi(plane, L::seti(k)) && (num * bestDen < bestNum * den);
        bestNum = L::select(better, num, bestNum);
        bestDen = L::select(better, den, bestDen);
        best = L::selecti(better, L::seti(k), best);
      }
      const M found = !L::eqi(best, L::seti(-1));
      const M limit = !L::lti(L::loadi(p.cuts + o), L::seti(sc.traceLimit));
      const M moves = stays && found && !limit;
      const F tt = bestNum / L::select(found, bestDen, L::set(1.0f));
      const auto keepIf = [&](M m, float* arr, F v) { L::store(arr + o, L::select(m, v, L::load(arr + o))); };
      keepIf(act, p.vx, wx), keepIf(act, p.vy, wy), keepIf(act, p.vz, wz);
      keepIf(act, p.ex, fx), keepIf(act, p.ey, fy), keepIf(act, p.ez, fz);
      keepIf(moves, p.px, px + tt * wx), keepIf(moves, p.py, py + tt * wy), keepIf(moves, p.pz, pz + tt * wz);
      L::storei(p.plane + o, L::selecti(moves, best, plane));
      L::storei(p.inside + o, L::selecti(stays, L::seti(-1), L::loadi(p.inside + o)));
      const I state = L::loadi(p.state + o);
      L::storei(p.state + o, L::selecti(leaves, L::seti(kLaneLeft),
                                        L::selecti(stays && !moves, L::seti(kLaneAbandoned), state)));
    }
  }

  // The lab-frame direction and field of the lanes that left (in place of v and e).
  static void toLab(PacketLanes& p) {
    for (int o = 0; o < kPacketRays; o += W) {
      const M out = L::eqi(L::loadi(p.state + o), L::seti(kLaneLeft));
      if (!L::any(out)) continue;
      const F m00 = L::load(p.m[0] + o), m01 = L::load(p.m[1] + o), m02 = L::load(p.m[2] + o);
      const F m10 = L::load(p.m[3] + o), m11 = L::load(p.m[4] + o), m12 = L::load(p.m[5] + o);
      const F m20 = L::load(p.m[6] + o), m21 = L::load(p.m[7] + o), m22 = L::load(p.m[8] + o);
      float* const vs[2][3] = {{p.vx, p.vy, p.vz}, {p.ex, p.ey, p.ez}};
      for (auto& v : vs) {
        const F x = L::load(v[0] + o), y = L::load(v[1] + o), z = L::load(v[2] + o);
        L::store(v[0] + o, L::select(out, m00 * x + m01 * y + m02 * z, x));
        L::store(v[1] + o, L::select(out, m10 * x + m11 * y + m12 * z, y));
        L::store(v[2] + o, L::select(out, m20 * x + m21 * y + m22 * z, z));
      }
    }
  }
};

// --- the loop (scalar bookkeeping between the vector parts; the same on every path) ------------

// Rays that entered, waiting for a lane: the candidates of one batch of entry attempts (a
// PacketLanes whose lanes are candidates), in candidate order.
struct EntryQueue {
  PacketLanes candidates;
  std::int8_t entry[kPacketRays];      // candidate of each waiting ray, -1 for an abandoned ray
  std::int32_t refused[kPacketRays];   // refused attempts before it
  int head = 0, count = 0;
  std::int32_t pending = 0;            // refused attempts since the last waiting ray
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
  static float uniformOf(std::int32_t k) { return k == 0 ? 1.0E-13f : static_cast<float>(k) / 32768.0f; }

  static void drawAttempt(PacketStream& rng, PacketLanes& p, int lane, int count) {
    for (int i = 0; i < count; ++i) {
      const std::int32_t k = rng.next();
      p.k[i][lane] = k;
      p.u[i][lane] = uniformOf(k);
    }
  }

  // A batch of kPacketRays entry attempts into the (empty) queue.
  static void attemptBatch(const PacketScene& sc, PacketStream& rng, EntryQueue& q, const PacketTables& t, int numbers) {
    PacketLanes& c = q.candidates;
    for (int j = 0; j < kPacketRays; ++j) {
      c.state[j] = kLaneAttempt;
      drawAttempt(rng, c, j, numbers);
    }
    PacketWalk<L>::attempt(sc, c, t);
    q.head = q.count = 0;
    for (int j = 0; j < kPacketRays; ++j) {
      if (c.state[j] == kLaneAtFace) {
        q.entry[q.count] = static_cast<std::int8_t>(j);
        q.refused[q.count++] = q.pending;
        q.pending = 0;
      } else if (++q.pending >= sc.maxRefusedEntries) {
        q.entry[q.count] = -1;
        q.refused[q.count++] = q.pending;
        q.pending = 0;
      }
    }
  }

  static void emit(PacketLanes& p, int lane, PacketOutcome outcome, PacketRay* out, int& done) {
    PacketRay& r = out[done++];
    r.dir[0] = p.vx[lane], r.dir[1] = p.vy[lane], r.dir[2] = p.vz[lane];
    r.pol[0] = p.ex[lane], r.pol[1] = p.ey[lane], r.pol[2] = p.ez[lane];
    r.ray = p.ray[lane];
    r.cuts = p.cuts[lane];
    r.refused = p.refused[lane];
    r.outcome = outcome;
    r.pathFaces = static_cast<std::int8_t>(p.cuts[lane] < kPacketPathFaces ? p.cuts[lane] : kPacketPathFaces);
    for (int i = 0; i < kPacketPathFaces; ++i) r.path[i] = p.path[lane][i];
    p.state[lane] = kLaneEmpty;
  }

  static void emitRefused(std::int32_t ray, std::int32_t refused, PacketRay* out, int& done) {
    PacketRay& r = out[done++];
    r = PacketRay{};
    r.ray = ray;
    r.refused = refused;
    r.outcome = PacketOutcome::Abandoned;
  }

  static void notePath(PacketLanes& p, const PacketPlanes& cr, int lane) {
    const int c = p.cuts[lane];
    if (c < kPacketPathFaces) p.path[lane][c] = cr.face[p.plane[lane]];
    p.cuts[lane] = c + 1;
  }

  // Candidate c of the queue into lane j, at its entry face.
  static void take(PacketLanes& p, int j, const PacketLanes& c, int i) {
    p.px[j] = c.px[i], p.py[j] = c.py[i], p.pz[j] = c.pz[i];
    p.vx[j] = c.vx[i], p.vy[j] = c.vy[i], p.vz[j] = c.vz[i];
    p.ex[j] = c.ex[i], p.ey[j] = c.ey[i], p.ez[j] = c.ez[i];
    for (int r = 0; r < 9; ++r) p.m[r][j] = c.m[r][i];
    p.plane[j] = c.plane[i];
    p.inside[j] = 0;
    p.state[j] = kLaneAtFace;
    p.cuts[j] = 0;
  }
};

// Traces `rays` rays from the block's stream into out[0 .. rays-1] (in the order they end);
// returns how many ended (all of them).
template <class L>
int WalkPackets(const PacketScene& sc, PacketStream& rng, int rays, PacketRay* out) {
  using Walk = PacketWalk<L>;
  using Books = PacketBooks<L>;
  const PacketTables& tables = packetTables();
  const int attemptNumbers = UniformsPerAttempt(sc);
  PacketLanes p{};
  EntryQueue q{};
  int started = 0, done = 0;
  while (done < rays) {
    // 1. fill, from the waiting rays (a new batch of attempts when none waits).
    unsigned empty = LanesHolding(p.state, kLaneEmpty);
    if (sc.refill || empty == (1u << kPacketRays) - 1u) {
      for (; empty != 0 && started < rays; empty &= empty - 1u) {
        const int j = __builtin_ctz(empty);
        while (started < rays) {
          if (q.head == q.count) Books::attemptBatch(sc, rng, q, tables, attemptNumbers);
          if (q.head == q.count) continue;
          const int i = q.head++;
          if (q.entry[i] < 0) {
            Books::emitRefused(started++, q.refused[i], out, done);
            continue;
          }
          Books::take(p, j, q.candidates, q.entry[i]);
          p.ray[j] = started++;
          p.refused[j] = q.refused[i];
          Books::notePath(p, sc.crystal, j);
          break;
        }
      }
    }
    // 2. step: the Fresnel numbers, the optics and the moves.
    const unsigned atFace = LanesHolding(p.state, kLaneAtFace);
    if (atFace == 0) continue;
    for (unsigned b = atFace; b != 0; b &= b - 1u) p.fresnel[__builtin_ctz(b)] = Books::uniformOf(rng.next());
    std::int32_t before[kPacketRays];
    for (int j = 0; j < kPacketRays; ++j) before[j] = p.plane[j];
    Walk::step(sc, p);
    Walk::toLab(p);
    for (unsigned b = atFace; b != 0; b &= b - 1u) {
      const int j = __builtin_ctz(b);
      if (p.state[j] == kLaneLeft) Books::emit(p, j, PacketOutcome::Left, out, done);
      else if (p.state[j] == kLaneAbandoned) Books::emit(p, j, PacketOutcome::Abandoned, out, done);
      else if (p.plane[j] != before[j]) Books::notePath(p, sc.crystal, j);
    }
  }
  return done;
}

}  // namespace iceray::simd
