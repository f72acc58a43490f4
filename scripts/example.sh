#!/usr/bin/env bash
# Builds iceray and runs it on a bundled example in build/example/: the chart goes to iceray.ps,
# which Ghostscript renders to iceray.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
example=${1:-examples/columns}
out=build/example
rm -rf "$out" && mkdir -p "$out"
cp "$example"/iceray.par "$out"/
[ -f examples/helvb.fon ] && cp examples/helvb.fon "$out"/
cd "$out"
../iceray/iceray </dev/null
if [ -s iceray.ps ]; then
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r60 -sOutputFile=iceray.png iceray.ps
  echo "chart: $out/iceray.ps, rendered as $out/iceray.png"
fi
