#!/usr/bin/env bash
# Runs iceray on every bundled PostScript example and renders each chart to examples/<name>/chart.png
# (turned so that the chart stands as on the screen), and its spectral sky image at 10^7 rays to
# examples/<name>/image.png (512 pixels tall); for examples/paths also the image by path (paths.png)
# and the top of the census beside it (census.csv).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bin=$root/build/iceray/iceray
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
  ( cd "$work" && "$bin" -q --par "$root/$dir/iceray.par" --rays 10M --threads auto \
      --image "$root/$dir/image.png" --image-size 512 --spectral </dev/null >/dev/null )
  echo "$dir/image.png"
  if [ "$dir" = examples/paths/ ]; then
    ( cd "$work" && "$bin" -q --par "$root/$dir/iceray.par" --rays 10M --threads auto --image-size 512 \
        --image-paths "$root/$dir/paths.png" --paths-report "$work/census.csv" </dev/null >/dev/null )
    head -11 "$work/census.csv" >"$root/$dir/census.csv"
    echo "$dir/paths.png"
  fi
  rm -rf "$work"
done
