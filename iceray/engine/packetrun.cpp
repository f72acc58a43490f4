#include "iceray/engine/packetrun.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "iceray/crystal/convexwalk.h"
#include "iceray/crystal/optics.h"
#include "iceray/crystal/simd/kernels.h"
#include "iceray/crystal/uniformtables.h"
#include "iceray/engine/scenetracer.h"
#include "iceray/engine/wavelength.h"
#include "iceray/engine/tracer.h"
#include "iceray/engine/blockstreams.h"
#include "iceray/paths/path.h"
#include "platform/elementary.h"
#include "platform/elementary_pairs.h"

namespace iceray {

namespace {

simd::LaneVariable laneVariable(const VariableSampler& v) {
  return {static_cast<simd::LaneLaw>(v.law), v.a, v.b, v.fullTurn};
}

static_assert(simd::kPacketPathFaces == paths::kMaxPathEntries);

// The packet ray's faces as the ray's path (one crystal: the scene's population), as the scalar
// walk records them; a ray of more face events than a path holds keeps its first ones.
void notePath(const simd::PacketRay& r, paths::Path& path) {
  path.clear();
  if (r.pathFaces == 0) return;
  path.enterCrystal(static_cast<std::uint8_t>(r.path[0]), static_cast<std::uint8_t>(r.start.population));
  for (int i = 1; i < r.pathFaces; ++i) path.addFace(static_cast<std::uint8_t>(r.path[i]));
  if (r.cuts > r.pathFaces) path.truncated = 1;
}

// The path of a packet ray of a run of several crystals a ray: kept by the walk as paths/path.h
// keeps it.
void notePathOfCrystals(const simd::PacketRay& r, paths::Path& path) {
  static_assert(simd::kPacketPathCrystals == paths::kMaxPathCrystals);
  path.clear();
  path.n = static_cast<std::uint8_t>(r.pathFaces);
  path.crystals = static_cast<std::uint8_t>(r.crystals);
  path.truncated = static_cast<std::uint8_t>(r.truncated);
  for (int i = 0; i < r.pathFaces; ++i) path.entry[i] = static_cast<std::uint8_t>(r.path[i]);
  for (int i = 0; i < paths::kMaxPathCrystals; ++i) path.population[i] = static_cast<std::uint8_t>(r.pathPopulation[i]);
}

// A packet ray that left its crystal (several a ray: the layer, or its last crystal), to the sink
// as the ray loop hands it on: its light, its crystals met, the face events of the last one (none
// met: the ray loop's start value), all its face events for the trace count, its path, its exit
// counted (one crystal a ray: below, after one crystal).
void finishPacketRay(Worker& w, const PacketRun& run, const simd::PacketRay& r, bool crystals, RaySink& sink,
                     RunCounters& counters) {
  auto& s = w.s;
  s.crystst.ktyp = 1;
  for (int j = 0; j < 3; ++j) s.rayst.av3[j] = r.dir[j], s.polar.evec[j] = r.pol[j];
  if (run.scene.physical) {
    for (int j = 0; j < 3; ++j) s.polphys.fre[j] = r.fieldRe[j], s.polphys.fim[j] = r.fieldIm[j];
    s.polphys.wave = r.wave;
  }
  s.consts.rindex = r.start.index;
  s.specst.nm = r.start.nm;
  s.tracest.itrace = r.cuts;
  if (crystals) {
    s.tracest.igen = r.crystals > 0 ? r.lastCuts : kTraceSlots;
    s.viewst.imult = r.crystals;
    if (s.pathst.on != 0) notePathOfCrystals(r, s.pathst.path);
  } else {
    s.tracest.igen = r.cuts;
    s.viewst.imult = 1;
    if (s.pathst.on != 0) notePath(r, s.pathst.path);
  }
  if (!s.viewst.postscript() && r.start.colour >= 0) sink.penColour(r.start.colour);
  finishRayOfLayer(w, sink, counters, crystals && r.above != 0 ? LayerExit::Above : LayerExit::Below);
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
  RunSource(const Worker& w, const RunSpec& runSpec) : w_(w), runSpec_(runSpec), index_(w.s.consts.rindex) {
    iseed = w.s.rayst.iseed;
  }

  std::int32_t population(platform::Random& rng) override { return runSpec_.scene->draw(rng.uniform(iseed)); }

  // The light's numbers in the ray loop's order: the wavelength's (spectral runs) or colour mode
  // 2's (screen runs), none otherwise.
  void startAttempt(platform::Random& rng, std::int32_t, simd::PacketRayStart& out) override {
    const IcerayState& s = w_.s;
    const bool drawn = s.specst.spectral != 0 || (!s.viewst.postscript() && s.screen.icolmod == 2);
    out.u = drawn ? rng.uniform(iseed) : 0.0f;
  }

  // The light from its number, as the ray loop makes it.
  void settleLight(simd::PacketRayStart& out) override {
    const IcerayState& s = w_.s;
    const bool ps = s.viewst.postscript();
    out.index = index_;
    out.nm = 0.0f;
    out.colour = -1;  // no pen colour
    if (s.specst.spectral != 0) {
      const SpectralSample w = !runSpec_.scene->wavelengths.empty() ? runSpec_.scene->wavelength(out.u) : spectralSample(out.u);
      out.nm = w.nm;
      out.index = w.rindex;
      out.colour = s.screen.icolmod == 1 ? runSpec_.crystals.colcls[0] : bandColour(bandOf(w.nm));
    } else if (!ps) {
      if (s.screen.icolmod == 1) {
        out.colour = runSpec_.crystals.colcls[0];
      } else if (s.screen.icolmod == 2) {
        const auto k = static_cast<std::int32_t>(3.0f * out.u + 1.0f);
        out.index = runSpec_.light.rnwave[k - 1];
        out.colour = k == 1 ? 4 : (k == 2 ? 2 : 1);
      }
    }
  }

  void drawShape(platform::Random& rng, std::int32_t q, simd::PacketPlanes& out) override {
    const ConvexCrystal& c = runSpec_.scene->pop[q].convex;
    float u[24];
    for (int i = 0; i < c.crystal.uniforms; ++i) u[i] = rng.uniform(iseed);
    CrystalValues v;
    SampleCrystal(c.crystal, u, v);
    Polyhedron poly;
    BuildPolyhedron(v, poly);
    copyPlanes(poly, out);
  }

 private:
  const Worker& w_;
  const RunSpec& runSpec_;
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

std::string packetWalkRefusal(const RunSpec& runSpec, const IcerayState& s) {
  if (runSpec.scene == nullptr || runSpec.scene->count == 0) return "the run has no convex crystals";
  for (std::int32_t i = 0; i < runSpec.scene->count; ++i)
    if (runSpec.scene->pop[i].cls != 0) return "a population is one of the parameter file's classes";
  if (s.drawst.idraw != 0) return "the ray-path drawings";
  if (s.viewst.recording()) return "the ray-trace file";
  return "";
}

std::unique_ptr<PacketRun> makePacketRun(const RunSpec& runSpec, const IcerayState& s, simd::SimdPath path) {
  const Light& light = runSpec.light;
  auto run = std::make_unique<PacketRun>();
  run->path = path;
  simd::PacketScene& sc = run->scene;
  // The sun's disk: the ray loop's table, with its entry for the generator's 1e-13 (k = 0).
  run->disk = std::make_unique<simd::PacketSunDisk>();
  const float delta0 = light.rsun * platform::fsqrt(1.0E-13f);
  run->disk->sin[0] = platform::fsin(delta0);
  run->disk->cos[0] = platform::fcos(delta0);
  for (int k = 1; k < kernel::kUniformSteps; ++k) run->disk->sin[k] = light.sunDisk[k].s, run->disk->cos[k] = light.sunDisk[k].c;
  for (int i = 0; i < 3; ++i) sc.sun.dir[i] = light.sun[i];
  sc.sun.cosTheta = light.sunCosTheta, sc.sun.sinTheta = light.sunSinTheta;
  sc.sun.cosPhi = light.sunCosPhi, sc.sun.sinPhi = light.sunSinPhi;
  sc.sun.disk = run->disk.get();
  sc.populations = runSpec.scene->count;
  sc.airIndex = rnair;
  sc.physical = runSpec.models.physical != 0;
  sc.birefringent = runSpec.models.birefringent != 0;
  sc.dn = s.polphys.dn;
  sc.traceLimit = kTraceLimit;
  sc.maxRefusedEntries = kMaxRefusedEntries;
  sc.tau = runSpec.scattering.tau;
  sc.maxPlanes = 0;
  for (std::int32_t i = 0; i < sc.populations; ++i) {
    simd::PacketPopulation& p = sc.pop[i];
    p = packetPopulationOf(runSpec.scene->pop[i].convex);
    sc.maxPlanes = std::max(sc.maxPlanes, p.fixedShape ? p.shape.planes : simd::kPacketPlanes);
  }
  return run;
}

void tracePacketRays(Worker& w, const RunSpec& runSpec, const PacketRun& run, RaySink& sink, RunCounters& counters,
                     std::int64_t first, std::int64_t last, RefusedRays refused) {
  // One buffer of a block's rays per thread, made once.
  thread_local std::vector<simd::PacketRay> out;
  out.resize(run::kBlockRays);
  auto& s = w.s;
  const bool ps = s.viewst.postscript();
  RunSource source(w, runSpec);
  const simd::SimdKernels& kernels = simd::KernelsFor(run.path);
  const bool crystals = runSpec.scattering.tau != -1.0f;  // several crystals a ray
  for (std::int64_t start = first; start <= last; start += run::kBlockRays) {
    const auto n = static_cast<int>(std::min<std::int64_t>(run::kBlockRays, last - start + 1));
    kernels.walkPackets(run.scene, source, w.rng, n, out.data());
    for (int i = 0; i < n; ++i) {
      const simd::PacketRay& r = out[static_cast<std::size_t>(i)];
      s.crystst.loop1 = static_cast<std::int32_t>(start + r.ray);
      if (ps && s.crystst.loop1 % kProgressEvery == 0) sink.progress(s.crystst.loop1);
      if (r.outcome == simd::PacketOutcome::Abandoned) {
        if (r.cuts >= kTraceLimit) {
          counters.abandonedAtLimit += 1;
        } else {
          counters.abandonedRefused += 1;
          if (refused.note != nullptr) refused.note(refused.context, start + r.ray - first);
        }
        continue;
      }
      guardFinishedRay(r);
      finishPacketRay(w, run, r, crystals, sink, counters);
    }
  }
}

}  // namespace iceray
