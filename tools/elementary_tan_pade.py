#!/usr/bin/env python3
"""Prints the [3/3] Pade approximant of tan(r)/r in t = r^2 used by platform/elementary.h, with its
coefficients rounded to double, and the largest relative error of that rounded form on |r| <= pi/4
(sampled densely; tools/check_elementary.cpp is the proof of the final results)."""
from mpmath import mp, mpf, tan, sqrt, taylor, pade, pi, log

mp.dps = 60
series = taylor(lambda x: tan(x) / x if x != 0 else mpf(1), 0, 16)
n, d = pade([series[2 * i] for i in range(8)], 3, 3)
n = [mpf(float(v)) for v in n]
d = [mpf(float(v)) for v in d]
top = (pi / 4 * (1 + mpf(2) ** -20)) ** 2
worst = mpf(0)
for i in range(1, 20001):
    t = top * i / 20000
    ratio = sum(c * t**j for j, c in enumerate(n)) / sum(c * t**j for j, c in enumerate(d))
    worst = max(worst, abs(ratio / (tan(sqrt(t)) / sqrt(t)) - 1))
print("N:", [float(v).hex() for v in n])
print("D:", [float(v).hex() for v in d])
print("max relative error 2^%.2f" % float(log(worst, 2)))
