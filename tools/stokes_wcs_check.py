#!/usr/bin/python3
# Checks the world coordinates of iceray's Stokes cube with astropy (Debian: python3-astropy; not
# needed by the build or the tests): for views with tilt, pan and roll, both chart projections and
# the view axis at the zenith and the nadir, the sky point (azimuth from the sun, elevation) that
# astropy gives for a pixel against the direction the image shows there. Run from the source tree
# after a build: tools/stokes_wcs_check.py [path/to/iceray]; prints the largest error per view.
import os, subprocess, tempfile, numpy as np, sys, math
from astropy.io import fits; from astropy.wcs import WCS
src = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(src, 'build/iceray/iceray'))
os.chdir(tempfile.mkdtemp())
base = open(os.path.join(src, 'examples/columns/iceray.par')).read().split('\n')
def run(proj, ve, va, vr, ps=1):
    L = list(base); L[22] = str(proj); L[24] = f"{ve} {va} {vr}"; L[33] = str(ps)
    open('iceray.par','w').write('\n'.join(L))
    subprocess.run([binary,'-n','1000','--stokes','t.fits','-q'], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
    return fits.open('t.fits')[0].header
def direction(h, x, y):  # x, y image position (pixel units, y down), as directionAt
    W, H = h['NAXIS1'], h['NAXIS2']; vmax = h['VMAX']; scale = H*0.5/vmax
    u = (x - W/2)/scale; v = (H/2 - y)/scale
    rho = math.hypot(u, v); p = h['PROJECT']
    th = {'equidistant': rho*math.pi/2, 'gnomonic': math.atan(rho)}[p]
    st, ct = math.sin(th), math.cos(th)
    X = -st*u/rho if rho else 0; Z = -st*v/rho if rho else 0; Y = ct
    r = math.radians
    se, ce = math.sin(r(h['VELEV'])), math.cos(r(h['VELEV'])); sa, ca = math.sin(r(h['VAZIM'])), math.cos(r(h['VAZIM'])); sr, cr = math.sin(r(h['VROLL'])), math.cos(r(h['VROLL']))
    x2 = X*cr + Z*sr; z1 = -X*sr + Z*cr; dx = x2*ca + Y*sa; y1 = -x2*sa + Y*ca
    return np.array([dx, y1*ce + z1*se, -y1*se + z1*ce])
worst = 0
for case in [(1,-90,20,10),(1,-90,0,0),(0,90,-50,0),(1,20,0,0),(1,20,30,0),(1,20,0,25),(1,35,-40,60),(0,20,0,0),(0,10,70,-30),(1,90,0,0),(1,90,40,10),(1,-30,10,5)]:
    h = run(*case); w = WCS(h).celestial
    W, H = h['NAXIS1'], h['NAXIS2']
    err = 0
    for (x, y) in [(W/2+0.5, H/2-0.5+1), (10.5, 20.5), (W-5.5, H-7.5), (W*0.3+0.5, H*0.8+0.5), (W*0.7+0.5, H*0.1+0.5)]:
        d = direction(h, x, y); s = -d
        i = x + 0.5; j = H - y + 0.5   # FITS pixel coordinates (1-based)
        a, e = w.all_pix2world([[i, j]], 1)[0]
        a, e = math.radians(a), math.radians(e)
        # sky point of the WCS: azimuth from the sun, positive to the right facing it: s = (-sin a cos e, -cos a cos e, sin e)
        sw = np.array([-math.sin(a)*math.cos(e), -math.cos(a)*math.cos(e), math.sin(e)])
        err = max(err, math.degrees(math.acos(min(1, float(np.dot(sw, s))))))
    worst = max(worst, err); print(case, 'max error (deg)', round(err, 5))
sys.exit(0 if worst < 1e-3 else 1)
