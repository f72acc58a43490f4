#include "iceray/crystal/polarisation.h"

#include <cmath>

#include "iceray/crystal/birefringence.h"
#include "iceray/crystal/faceoptics.h"
#include "iceray/math/vec3.h"
#include "platform/elementary.h"

namespace iceray {

namespace {

using CVec = Complexf[3];

using math::cross;
using math::dot;

inline Complexf dot(const float a[3], const CVec e) { return a[0] * e[0] + a[1] * e[1] + a[2] * e[2]; }

inline float norm2(Complexf z) { return z.real() * z.real() + z.imag() * z.imag(); }

// out = a u + b v.
inline void combine(Complexf a, const float u[3], Complexf b, const float v[3], CVec out) {
  for (int j = 0; j < 3; ++j) out[j] = a * u[j] + b * v[j];
}

// Scales the field to unit norm (a zero field, which only a branch of probability 0 could give,
// becomes the linear state `fallback`) and stores it, with evec along the major axis of its ellipse.
void storeField(IcerayState& s, const CVec e, const float fallback[3]) {
  Polphys& p = s.polphys;
  float q = 0.0f;
  for (int j = 0; j < 3; ++j) q += norm2(e[j]);
  if (q == 0.0f) {
    for (int j = 0; j < 3; ++j) {
      p.fre[j] = fallback[j];
      p.fim[j] = 0.0f;
    }
  } else {
    const float inv = 1.0f / platform::fsqrt(q);
    for (int j = 0; j < 3; ++j) {
      p.fre[j] = e[j].real() * inv;
      p.fim[j] = e[j].imag() * inv;
    }
  }
  // E = exp(i phi) (a + i b) with a, b perpendicular and |a| >= |b|: a is the major axis.
  const float xx = dot(p.fre, p.fre), yy = dot(p.fim, p.fim), xy = dot(p.fre, p.fim);
  const float phi = 0.5f * platform::fatan2(2.0f * xy, xx - yy);
  const float c = platform::fcos(phi), sn = platform::fsin(phi);
  for (int j = 0; j < 3; ++j) s.polar.evec[j] = p.fre[j] * c + p.fim[j] * sn;
  kernel::norm3(s.polar.evec);
}

inline void loadField(const Polphys& p, CVec e) {
  for (int j = 0; j < 3; ++j) e[j] = Complexf(p.fre[j], p.fim[j]);
}

}  // namespace

void StartPhysicalRay(IcerayState& s) {
  for (int j = 0; j < 3; ++j) {
    s.polphys.fre[j] = s.polar.evec[j];
    s.polphys.fim[j] = 0.0f;
  }
  s.polphys.wave = 0;
}

void PhysicalEvent(IcerayState& s, platform::Random& rng) {
  float axis[3] = {0.0f, 0.0f, 1.0f};
  if (s.polphys.birefringent != 0) OpticAxis(s, axis);
  PhysicalEventAt(s, rng, s.geom.fnorm[s.tracest.neb - 1], axis);
}

void PhysicalEventAt(IcerayState& s, platform::Random& rng, const float* f, const float opticAxis[3]) {
  Rayst& ray = s.rayst;
  Tracest& tr = s.tracest;
  Polphys& pp = s.polphys;
  const float vn[3] = {f[0], f[1], f[2]};
  const float k[3] = {ray.av3[0], ray.av3[1], ray.av3[2]};
  for (int j = 0; j < 3; ++j) ray.vn3[j] = vn[j];

  // The frame of the event, as the default optics build it: sv normal to the plane of incidence.
  float sv[3], tv[3];
  cross(k, vn, sv);
  if (dot(sv, sv) == 0.0f) {
    kernel::perpendicular(vn, sv);  // normal incidence: any sv perpendicular to the normal
  } else {
    kernel::norm3(sv);
  }
  cross(vn, sv, tv);
  const float l0 = dot(sv, k), l1 = dot(tv, k), l2 = dot(vn, k);
  float ci = std::fabs(l2);
  if (ci > 1.0f) ci = 1.0f;
  ray.alpha = platform::facos(ci);

  CVec e;
  loadField(pp, e);
  float pin[3];
  cross(sv, k, pin);
  const Complexf es = dot(sv, e), ep = dot(pin, e);

  const bool entry = tr.igen == 1;
  const bool biref = pp.birefringent != 0;
  const float no = s.consts.rindex;
  const float ne = no + pp.dn;
  const float axis[3] = {opticAxis[0], opticAxis[1], opticAxis[2]};
  // Index on the crystal's side: the ordinary index at entry (the reflection there), the index of
  // the ray's own wave inside.
  const float nin = biref && !entry && pp.wave == 1 ? ExtraordinaryIndex(dot(k, axis), no, ne) : no;
  const FresnelCoefficients fc = entry ? FresnelAt(kernel::kAir, nin, ci) : FresnelAt(nin, kernel::kAir, ci);

  float prefl = 1.0f;
  tr.itot = fc.total ? 1 : 0;
  float u = 0.0f;
  if (!fc.total) {
    prefl = norm2(fc.rs * es) + norm2(fc.rp * ep);
    if (prefl > 1.0f) prefl = 1.0f;
    u = rng.uniform(ray.iseed);
  }
  s.walk.prefl = prefl;
  const bool reflect = fc.total || u < prefl;
  tr.irefl = reflect ? 1 : 0;

  CVec out;
  float kout[3];
  float lout[3] = {l0, l1, l2};
  if (reflect) {
    lout[2] = -l2;
    for (int j = 0; j < 3; ++j) kout[j] = l0 * sv[j] + l1 * tv[j] - l2 * vn[j];
    float pr[3];
    cross(sv, kout, pr);
    combine(fc.rs * es, sv, fc.rp * ep, pr, out);
    if (biref && !entry) {
      // The reflected field split into the two waves of the new direction by their powers.
      float eo[3], ee[3];
      EigenPolarisations(kout, axis, sv, eo, ee);
      const Complexf ao = dot(eo, out), ae = dot(ee, out);
      const float wo = norm2(ao), we = norm2(ae);
      const float po = wo + we > 0.0f ? wo / (wo + we) : 1.0f;
      pp.wave = rng.uniform(ray.iseed) < po ? 0 : 1;
      const float* em = pp.wave == 0 ? eo : ee;
      const Complexf am = pp.wave == 0 ? ao : ae;
      for (int j = 0; j < 3; ++j) out[j] = am * em[j];
    }
  } else {
    const float n1 = entry ? kernel::kAir : nin;
    const float n2 = entry ? no : kernel::kAir;
    const float st = n1 / n2 * l1;
    lout[1] = kernel::withSign(st, l1);
    lout[2] = kernel::withSign(fc.ct, l2);
    for (int j = 0; j < 3; ++j) kout[j] = lout[0] * sv[j] + lout[1] * tv[j] + lout[2] * vn[j];
    float pt[3];
    cross(sv, kout, pt);
    combine(fc.ts * es, sv, fc.tp * ep, pt, out);
    ray.beta = platform::fasin(st > 1.0f ? 1.0f : st);
    if (biref && entry) {
      // The ordinary wave is the one just built (index n_o); the extraordinary wave has its own
      // direction and coefficients. The light that enters splits by the two waves' transmitted
      // powers n ct |e_m . E_t|^2 (the common 1 / (n1 ci) cancels).
      float ke[3], eo[3], ee[3], unused[3];
      const float nE = RefractExtraordinary(k, vn, kernel::kAir, no, ne, axis, ke);
      EigenPolarisations(kout, axis, sv, eo, unused);
      const Complexf ao = dot(eo, out);
      const float wo = no * fc.ct * norm2(ao);
      float we = 0.0f;
      Complexf ae;
      FresnelCoefficients fe;
      if (nE > 0.0f) {
        fe = FresnelAt(kernel::kAir, nE, ci);
        float pe[3];
        cross(sv, ke, pe);
        CVec ete;
        combine(fe.ts * es, sv, fe.tp * ep, pe, ete);
        EigenPolarisations(ke, axis, sv, unused, ee);
        ae = dot(ee, ete);
        we = nE * fe.ct * norm2(ae);
      }
      const float ptrans = 1.0f - prefl;
      const float po = wo + we > 0.0f ? ptrans * wo / (wo + we) : ptrans;
      if (u < prefl + po) {
        pp.wave = 0;
        for (int j = 0; j < 3; ++j) out[j] = ao * eo[j];
      } else {
        pp.wave = 1;
        for (int j = 0; j < 3; ++j) {
          kout[j] = ke[j];
          out[j] = ae * ee[j];
        }
        lout[0] = dot(sv, ke);
        lout[1] = dot(tv, ke);
        lout[2] = dot(vn, ke);
        ray.beta = platform::fasin(std::fabs(lout[1]) > 1.0f ? 1.0f : std::fabs(lout[1]));
      }
    }
  }

  for (int j = 0; j < 3; ++j) {
    ray.av3[j] = kout[j];
    s.frame.sv3[j] = sv[j];
    s.frame.tv3[j] = tv[j];
    s.frame.lv3[j] = lout[j];
  }
  storeField(s, out, sv);
}

Stokes StokesOfComponents(Complexf ex, Complexf ey) {
  const float a = norm2(ex), b = norm2(ey);
  const float t = a + b;
  if (t == 0.0f) return {};
  const Complexf c = std::conj(ex) * ey;
  return {1.0f, (a - b) / t, 2.0f * c.real() / t, 2.0f * c.imag() / t};
}

Stokes RayStokes(const IcerayState& s, const float up[3], const float right[3]) {
  return RayStokes(s.rayst.av3, s.polphys, up, right);
}

Stokes RayStokes(const float k[3], const Polphys& field, const float up[3], const float right[3]) {
  float x[3], y[3];
  const float uk = dot(up, k);
  for (int j = 0; j < 3; ++j) x[j] = up[j] - uk * k[j];
  kernel::norm3(x);
  const float rk = dot(right, k), rx = dot(right, x);
  // y: the image's left, 90 degrees counter-clockwise from its vertical.
  for (int j = 0; j < 3; ++j) y[j] = -(right[j] - rk * k[j] - rx * x[j]);
  kernel::norm3(y);
  CVec e;
  loadField(field, e);
  return StokesOfComponents(dot(x, e), dot(y, e));
}

float LinearDegree(const Stokes& st) {
  if (st.I <= 0.0f) return 0.0f;
  return platform::fsqrt(st.Q * st.Q + st.U * st.U) / st.I;
}

float PolarisationAngle(const Stokes& st) { return 0.5f * platform::fatan2(st.U, st.Q); }

}  // namespace iceray
