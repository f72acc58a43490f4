// Tables of the elementary functions of uniform random numbers. The generator returns multiples
// k/32768 (k = 1..32767, and 1.0E-13 instead of 0), so the angles and radii drawn from a single
// uniform number (2 pi x, acos(1 - 2x), pi x, sqrt(-2 ln x)) take only 32768 values each.
// Each table entry is the elementary function evaluated exactly as the drawing routine evaluates it,
// so a lookup gives the same bits as the call. A number that is not of that form (or a pi other
// than 4 atan(1)) falls back to the call. Internal to iceray/crystal/; static storage, filled on
// first use.
#pragma once

#include <cstdint>

#include "platform/elementary_pairs.h"
#include "platform/random.h"

namespace iceray::kernel {

inline constexpr int kUniformSteps = platform::Random::kSteps;

// Table index of a uniform number x, or -1 when x is not k/32768 for some k in 1..32767.
inline int uniformIndex(float x) {
  const float y = x * static_cast<float>(kUniformSteps);
  const int k = static_cast<int>(y);
  return (k >= 1 && k < kUniformSteps && static_cast<float>(k) == y) ? k : -1;
}

// The one sine-and-cosine pair of the program (platform/elementary_pairs.h).
using CosSin = platform::SinCos;

// cos and sin of (2 pi) x: the entry-point azimuth psi and the turns dw1, dw3 (and the normal
// deviate's cosine).
struct TurnTable {
  float pi;
  CosSin cs[kUniformSteps];
};
// dw2 = acos(1 - 2x) with its cos and sin: the tilt of randomly oriented crystals. The three
// values of one x sit side by side, so a lookup touches one cache line.
struct TiltEntry {
  float dw2;
  CosSin cs;
};
struct TiltTable {
  TiltEntry e[kUniformSteps];
};
// cos(pi x) and sqrt(-2 ln x): the factors of the spread laws.
struct SpreadTable {
  float pi;
  float halfTurnCos[kUniformSteps];
  float gaussRadius[kUniformSteps];
};

const TurnTable& turnTable();
const TiltTable& tiltTable();
const SpreadTable& spreadTable();

}  // namespace iceray::kernel
