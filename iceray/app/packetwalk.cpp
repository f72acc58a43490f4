/*
 * Decides in two stages, first whether the packet walk can trace the run at all and then which
 * dispatch path it takes; a null result leaves the run to the scalar walk.
 */
#include "iceray/app/packetwalk.h"

#include <string>

namespace iceray {

std::shared_ptr<const PacketRun> choosePacketWalk(Program& p, const Settings& settings) {
  using W = Settings::Walk;
  if (settings.walk == W::Scalar) return nullptr;
  const std::string why = packetWalkRefusal(p.runSpec, p.s);
  if (!why.empty()) {
    // A refusal is silent when the walk was not given explicitly or the run has no scene.
    if (settings.walkGiven && p.runSpec.scene != nullptr) p.io.note("iceray: --walk: the scalar walk traces this run (" + why + ")");
    return nullptr;
  }
  simd::SimdPath path = simd::BestSimdPath();
  if (settings.walk == W::SimdScalar) path = simd::SimdPath::Scalar;
  // Holds Avx2 for every choice but SimdSse2, so it means something only inside the test below.
  const simd::SimdPath named = settings.walk == W::SimdSse2 ? simd::SimdPath::Sse2 : simd::SimdPath::Avx2;
  if (settings.walk == W::SimdSse2 || settings.walk == W::SimdAvx2) {
    if (simd::SimdPathAvailable(named)) {
      path = named;
    } else {
      // Here path is still the best one available: with SimdAvx2 asked for on a processor that
      // stops at SSE2, the note names both and SSE2 traces the run.
      p.io.note(std::string("iceray: --walk: this processor has no ") + simd::SimdPathName(named) + "; the " +
                simd::SimdPathName(path) + " path traces the run");
    }
  }
  return makePacketRun(p.runSpec, p.s, path);
}

}  // namespace iceray
