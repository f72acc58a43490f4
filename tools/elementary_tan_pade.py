#!/usr/bin/env python3
"""Prints the tan approximation of platform/elementary.h: the [3/3] Pade approximant of tan(r)/r in
r^2, rewritten for the reduced argument in quarter turns (r = u*pi/2, t = u^2) as
tan(u*pi/2) = u*N(t)/D(t), coefficients rounded to double, with the largest relative error of that
rounded form on |u| <= 1/2 (sampled densely; tools/check_elementary.cpp is the proof of the final
results)."""
from mpmath import mp, mpf, tan, taylor, pade, pi, log

mp.dps = 60
h = pi / 2
series = taylor(lambda x: tan(x) / x if x != 0 else mpf(1), 0, 16)
n, d = pade([series[2 * i] for i in range(8)], 3, 3)
n = [mpf(float(h * c * h ** (2 * j))) for j, c in enumerate(n)]
d = [mpf(float(c * h ** (2 * j))) for j, c in enumerate(d)]
top = mpf(1) / 2 * (1 + mpf(2) ** -20)
worst = mpf(0)
for i in range(1, 20001):
    u = top * i / 20000
    t = u * u
    approx = u * sum(c * t**j for j, c in enumerate(n)) / sum(c * t**j for j, c in enumerate(d))
    worst = max(worst, abs(approx / tan(h * u) - 1))
print("N:", [float(v).hex() for v in n])
print("D:", [float(v).hex() for v in d])
print("max relative error 2^%.2f" % float(log(worst, 2)))
