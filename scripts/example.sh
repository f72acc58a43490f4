#!/usr/bin/env bash
# Builds iceray and fernplot and runs iceray on a bundled example (default examples/columns) in build/example/:
# the chart goes to iceray.ps, which Ghostscript renders upright, as the README shows the charts, to
# iceray.png. Installs only what that needs; apt's and the build's output go to build/example.log.
set -euo pipefail
cd "$(dirname "$0")/.."
example=${1:-examples/columns}
[ -f "$example/iceray.par" ] || { echo "no $example/iceray.par" >&2; exit 2; }
mkdir -p build
log=$PWD/build/example.log
: >"$log"
fail() {
  echo "$1 failed; the full output is in build/example.log" >&2
  exit 1
}
scripts/deps.sh example "$log" || exit 1
echo "building iceray and fernplot"
{ cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DICEHALO_TESTS=OFF -DICEHALO_BENCH=OFF &&
  cmake --build build -j "${JOBS:-$(nproc)}" --target iceray fernplot; } >>"$log" 2>&1 || fail "the build"
out=build/example
rm -rf "$out" && mkdir -p "$out"
echo "running iceray on $example"
( cd "$out" && ../iceray/iceray --quiet --par "../../$example/iceray.par" </dev/null ) >>"$log" 2>&1 ||
  fail "iceray"
[ -s "$out/iceray.ps" ] || { echo "$example is not a PostScript run: no chart written" >&2; exit 1; }
# The page holds the chart turned by 90 degrees: the landscape page and a turn put it upright.
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray -r90 -dDEVICEWIDTHPOINTS=842 -dDEVICEHEIGHTPOINTS=595 \
  -dFIXEDMEDIA -sOutputFile="$out/iceray.png" -c "<</Install {0 595 translate -90 rotate}>> setpagedevice" \
  -f "$out/iceray.ps" >>"$log" 2>&1 || fail "rendering the chart"
echo "chart: $out/iceray.ps, rendered as $out/iceray.png"
