#include "iceray/packetrun.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "iceray/cli.h"
#include "iceray/crystal/convexwalk.h"
#include "iceray/crystal/optics.h"
#include "iceray/crystal/simd/kernels.h"
#include "iceray/crystal/uniformtables.h"
#include "iceray/program.h"
#include "iceray/raywavelength.h"
#include "iceray/run/blockstreams.h"
#include "iceray/scenetracer.h"
#include "platform/elementary.h"
#include "platform/elementary_pairs.h"

namespace iceray {

namespace {

simd::LaneVariable laneVariable(const VariableSampler& v) {
  return {static_cast<simd::LaneLaw>(v.law), v.a, v.b, v.fullTurn};
}

void copyPlanes(const Polyhedron& from, simd::PacketPlanes& to) {
  static_assert(simd::kPacketPlanes == kMaxPlanes);
  for (int k = 0; k < kMaxPlanes; ++k) {
    to.nx[k] = from.nx[k], to.ny[k] = from.ny[k], to.nz[k] = from.nz[k], to.d[k] = from.d[k];
    to.face[k] = from.face[k];
  }
  to.planes = from.planes;
  to.radius = from.radius;
}

// The run's side of the packet walk: the population drawn by weight, and for each attempt the
// light the ray loop draws at a ray's start (wavelength or colour), in its order and arithmetic.
class RunSource final : public simd::PacketSource {
 public:
  explicit RunSource(Tracer& t) : t_(t), index_(t.s.consts.rindex) { iseed = t.s.rayst.iseed; }

  std::int32_t population(graphics::Random& rng) override { return t_.d.scene->draw(rng.uniform(iseed)); }

  // The light's numbers in the ray loop's order: the wavelength's (spectral runs) or colour mode
  // 2's (screen runs), none otherwise.
  void startAttempt(graphics::Random& rng, std::int32_t, simd::PacketRayStart& out) override {
    const IcerayState& s = t_.s;
    const bool drawn = s.specst.spectral != 0 || (!s.viewst.postscript() && s.screen.icolmod == 2);
    out.u = drawn ? rng.uniform(iseed) : 0.0f;
  }

  // The light from its number, as the ray loop makes it.
  void settleLight(simd::PacketRayStart& out) override {
    const IcerayState& s = t_.s;
    const Driver& d = t_.d;
    const bool ps = s.viewst.postscript();
    out.index = index_;
    out.nm = 0.0f;
    out.colour = -1;  // no pen colour
    if (s.specst.spectral != 0) {
      const SpectralSample w = !d.scene->wavelengths.empty() ? d.scene->wavelength(out.u) : spectralSample(out.u);
      out.nm = w.nm;
      out.index = w.rindex;
      out.colour = s.screen.icolmod == 1 ? d.colcls[0] : bandColour(bandOf(w.nm));
    } else if (!ps) {
      if (s.screen.icolmod == 1) {
        out.colour = d.colcls[0];
      } else if (s.screen.icolmod == 2) {
        const auto k = static_cast<std::int32_t>(3.0f * out.u + 1.0f);
        out.index = d.rnwave[k - 1];
        out.colour = k == 1 ? 4 : (k == 2 ? 2 : 1);
      }
    }
  }

  void drawShape(graphics::Random& rng, std::int32_t q, simd::PacketPlanes& out) override {
    const ConvexCrystal& c = t_.d.scene->pop[q].convex;
    float u[24];
    for (int i = 0; i < c.crystal.uniforms; ++i) u[i] = rng.uniform(iseed);
    CrystalValues v;
    SampleCrystal(c.crystal, u, v);
    Polyhedron poly;
    BuildPolyhedron(v, poly);
    copyPlanes(poly, out);
  }

 private:
  Tracer& t_;
  float index_;
};

}  // namespace

simd::PacketPopulation packetPopulationOf(const ConvexCrystal& c) {
  simd::PacketPopulation p;
  p.zenith = laneVariable(c.orientation.zenith);
  p.azimuth = laneVariable(c.orientation.azimuth);
  p.roll = laneVariable(c.orientation.roll);
  p.fixedShape = c.crystal.fixed;
  if (p.fixedShape) copyPlanes(c.fixedShape, p.shape);
  p.radius = c.radius;
  return p;
}

std::unique_ptr<PacketRun> choosePacketWalk(Program& p, const Settings& settings) {
  using W = Settings::Walk;
  if (settings.walk == W::Scalar) return nullptr;
  const std::string why = packetWalkRefusal(p.s, p.d);
  if (!why.empty()) {
    if (settings.walkGiven && p.d.scene != nullptr) p.io.note("iceray: --walk: the scalar walk traces this run (" + why + ")");
    return nullptr;
  }
  simd::SimdPath path = simd::BestSimdPath();
  if (settings.walk == W::SimdScalar) path = simd::SimdPath::Scalar;
  const simd::SimdPath named = settings.walk == W::SimdSse2 ? simd::SimdPath::Sse2 : simd::SimdPath::Avx2;
  if (settings.walk == W::SimdSse2 || settings.walk == W::SimdAvx2) {
    if (simd::SimdPathAvailable(named)) {
      path = named;
    } else {
      p.io.note(std::string("iceray: --walk: this processor has no ") + simd::SimdPathName(named) + "; the " +
                simd::SimdPathName(path) + " path traces the run");
    }
  }
  return makePacketRun(p.s, p.d, path);
}

std::string packetWalkRefusal(const IcerayState& s, const Driver& d) {
  if (d.scene == nullptr || d.scene->count == 0) return "the run has no convex crystals";
  for (std::int32_t i = 0; i < d.scene->count; ++i)
    if (d.scene->pop[i].cls != 0) return "a population is one of the parameter file's classes";
  if (s.polphys.birefringent != 0) return "birefringence";
  if (d.tau != -1.0f) return "the rays meet other than one crystal each";
  if (s.drawst.idraw != 0) return "the ray-path drawings";
  if (s.viewst.recording()) return "the ray-trace file";
  return "";
}

std::unique_ptr<PacketRun> makePacketRun(const IcerayState& s, const Driver& d, simd::SimdPath path) {
  auto run = std::make_unique<PacketRun>();
  run->path = path;
  simd::PacketScene& sc = run->scene;
  // The sun's disk: the ray loop's table, with its entry for the generator's 1e-13 (k = 0).
  run->disk = std::make_unique<simd::PacketSunDisk>();
  const float delta0 = d.rsun * platform::fsqrt(1.0E-13f);
  run->disk->sin[0] = platform::fsin(delta0);
  run->disk->cos[0] = platform::fcos(delta0);
  for (int k = 1; k < kernel::kUniformSteps; ++k) run->disk->sin[k] = d.sunDisk[k].s, run->disk->cos[k] = d.sunDisk[k].c;
  for (int i = 0; i < 3; ++i) sc.sun.dir[i] = d.sun[i];
  sc.sun.cosTheta = d.sunCosTheta, sc.sun.sinTheta = d.sunSinTheta;
  sc.sun.cosPhi = d.sunCosPhi, sc.sun.sinPhi = d.sunSinPhi;
  sc.sun.disk = run->disk.get();
  sc.populations = d.scene->count;
  sc.airIndex = rnair;
  sc.physical = s.polphys.physical != 0;
  sc.traceLimit = kTraceLimit;
  sc.maxRefusedEntries = kMaxRefusedEntries;
  sc.maxPlanes = 0;
  for (std::int32_t i = 0; i < sc.populations; ++i) {
    simd::PacketPopulation& p = sc.pop[i];
    p = packetPopulationOf(d.scene->pop[i].convex);
    sc.maxPlanes = std::max(sc.maxPlanes, p.fixedShape ? p.shape.planes : simd::kPacketPlanes);
  }
  return run;
}

void tracePacketRays(Tracer& t, RaySink& sink, const PacketRun& run, std::int64_t first, std::int64_t last,
                     RefusedRays refused) {
  // One buffer of a block's rays per thread, made once.
  thread_local std::vector<simd::PacketRay> out;
  out.resize(run::kBlockRays);
  auto& s = t.s;
  const bool ps = s.viewst.postscript();
  const bool rec = s.viewst.recording();
  RunSource source(t);
  const simd::SimdKernels& kernels = simd::KernelsFor(run.path);
  for (std::int64_t start = first; start <= last; start += run::kBlockRays) {
    const auto n = static_cast<int>(std::min<std::int64_t>(run::kBlockRays, last - start + 1));
    kernels.walkPackets(run.scene, source, t.rng, n, out.data());
    for (int i = 0; i < n; ++i) {
      const simd::PacketRay& r = out[static_cast<std::size_t>(i)];
      s.crystst.loop1 = static_cast<std::int32_t>(start + r.ray);
      if (ps && s.crystst.loop1 % 20000 == 0) sink.progress(s.crystst.loop1);
      if (r.outcome == simd::PacketOutcome::Abandoned) {
        if (r.cuts >= kTraceLimit) {
          t.abandonedAtLimit += 1;
        } else {
          t.abandonedRefused += 1;
          if (refused.note != nullptr) refused.note(refused.context, start + r.ray - first);
        }
        continue;
      }
      s.crystst.ktyp = 1;
      for (int j = 0; j < 3; ++j) s.rayst.av3[j] = r.dir[j], s.polar.evec[j] = r.pol[j];
      if (run.scene.physical) {
        for (int j = 0; j < 3; ++j) s.polphys.fre[j] = r.fieldRe[j], s.polphys.fim[j] = r.fieldIm[j];
        s.polphys.wave = 0;
      }
      s.consts.rindex = r.start.index;
      s.specst.nm = r.start.nm;
      s.tracest.igen = r.cuts;
      s.tracest.itrace = r.cuts;
      s.viewst.imult = 1;
      if (!rec) t.nhitsum += 1;
      if (!ps && r.start.colour >= 0) sink.penColour(r.start.colour);
      if (s.drawst.idraw == 0) {
        if (!rec) s.tracest.nevent[s.tracest.igen - 1] += 1;
        sink.rayFinished(s);
      }
    }
  }
}

}  // namespace iceray
