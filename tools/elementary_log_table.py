#!/usr/bin/env python3
"""Prints the reduction table of platform/elementary.h's log kernel.

The float argument, scaled by a power of two into [0.69921875, 1.3984375) (bit pattern 0x3f330000
and up), falls into one of 64 intervals of 2^17 bit patterns each. Each interval has a centre c with
1/c rounded to 28 bits, so that z * (1/c) is exact in double and r = z/c - 1 needs no rounding; the
table holds 1/c and log(c) = -log(1/c) rounded to double. The interval holding 1 uses c = 1 so that
results near log(1) = 0 keep their relative accuracy. Also prints the range of r over all intervals,
which the polynomial must cover (see elementary_coefficients.sollya).
"""
import struct
from mpmath import mp, mpf, log

mp.prec = 200
OFF = 0x3F330000
N = 64


def fval(bits):
    return mpf(struct.unpack("<f", struct.pack("<I", bits))[0])


def round_bits(v, bits):
    m, e = mp.frexp(v)
    return mp.ldexp(mp.nint(mp.ldexp(m, bits)), e - bits)


def hexd(v):
    return float(v).hex()


rmin = rmax = mpf(0)
rows = []
for i in range(N):
    lo = fval(OFF + i * (1 << 17))
    hi = fval(OFF + (i + 1) * (1 << 17))  # exclusive end
    last = fval(OFF + (i + 1) * (1 << 17) - 1)
    if lo <= 1 < hi:
        invc = mpf(1)
    else:
        invc = round_bits(2 / (lo + hi), 28)
    logc = mpf(float(-log(invc)))
    rmin = min(rmin, lo * invc - 1)
    rmax = max(rmax, last * invc - 1)
    rows.append((invc, logc))

print("// 1/c and log(c) per interval (tools/elementary_log_table.py)")
for invc, logc in rows:
    print(f"    {{{hexd(invc)}, {hexd(logc)}}},")
print(f"// r in [{hexd(rmin)}, {hexd(rmax)}]")
