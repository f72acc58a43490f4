#!/usr/bin/env bash
# Runs iceray on every bundled PostScript example and renders each chart to examples/<name>/chart.png
# (turned so that the chart stands as on the screen).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$PWD/build/iceray/iceray
for dir in examples/*/; do
  [ -f "$dir/iceray.par" ] || continue
  [ "$(sed -n 34p "$dir/iceray.par" | tr -d ' \r')" = 1 ] || continue  # PostScript runs only
  work=$(mktemp -d)
  cp "$dir/iceray.par" "$work/"
  ( cd "$work" && "$bin" </dev/null >/dev/null )
  if [ -s "$work/iceray.ps" ]; then
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray -r90 -sOutputFile="$work/page.png" "$work/iceray.ps"
    convert "$work/page.png" -rotate 90 -strip "$dir/chart.png"
    echo "$dir/chart.png"
  fi
  rm -rf "$work"
done
