// The tables of the packet walk's functions of uniform numbers, indexed by the generator's k
// (u = k/32768, and 1e-13 for k = 0): cos and sin of 2 pi u, the normal deviate's radius
// sqrt(-2 ln u), and ln(m/16384) for the Laplace law's tail. The entries for k >= 1 are those of the
// shared tables (uniformtables.h), so the packet walk gets the scalar walk's bits there; entry 0 is
// evaluated at 1e-13 the same way. Laid out one array per function, for gathers. Filled on first
// use; read-only after.
#pragma once

namespace iceray::simd {

struct PacketTables {
  alignas(64) float turnCos[32768];
  alignas(64) float turnSin[32768];
  alignas(64) float gaussRadius[32768];
  alignas(64) float logTail[16385];  // ln(m/16384), 0 for m = 0 (never used: the tail is 0 there)
};

const PacketTables& packetTables();

// A free path's optical depth -ln u (u > 0), the ray loop's; compiled once for every path.
float FreePathDepth(float u);

}  // namespace iceray::simd
