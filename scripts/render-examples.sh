#!/usr/bin/env bash
# Runs iceray on every bundled PostScript example and renders each chart to examples/<name>/chart.png
# (turned so that the chart stands as on the screen, by Ghostscript alone), and its spectral sky
# image at 10^7 rays to examples/<name>/image.png (512 pixels tall, without a chart); for
# examples/paths also the image by path (paths.png) and the top of the census beside it
# (census.csv). Needs a build (scripts/build.sh) and Ghostscript (scripts/deps.sh installs it).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bin=$root/build/iceray/iceray
for dir in examples/*/; do
  dir=${dir%/}
  [ -f "$dir/iceray.par" ] || continue
  [ "$(sed -n 34p "$dir/iceray.par" | tr -d ' \r')" = 1 ] || continue  # PostScript runs only
  work=$(mktemp -d)
  cp "$dir/iceray.par" "$work/"
  ( cd "$work" && "$bin" </dev/null >/dev/null )
  if [ -s "$work/iceray.ps" ]; then
    # The page holds the chart turned by 90 degrees: a landscape page and a turn put it upright.
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray -r90 -dDEVICEWIDTHPOINTS=842 -dDEVICEHEIGHTPOINTS=595 \
      -dFIXEDMEDIA -sOutputFile="$dir/chart.png" -c "<</Install {0 595 translate -90 rotate}>> setpagedevice" \
      -f "$work/iceray.ps"
    echo "$dir/chart.png"
  fi
  ( cd "$work" && "$bin" -q --par "$root/$dir/iceray.par" --rays 10M --threads auto --chart none \
      --image "$root/$dir/image.png" --image-size 512 --spectral </dev/null >/dev/null )
  echo "$dir/image.png"
  if [ "$dir" = examples/paths ]; then
    ( cd "$work" && "$bin" -q --par "$root/$dir/iceray.par" --rays 10M --threads auto --chart none --image-size 512 \
        --image-paths "$root/$dir/paths.png" --paths-report "$work/census.csv" </dev/null >/dev/null )
    head -11 "$work/census.csv" >"$root/$dir/census.csv"
    echo "$dir/paths.png"
  fi
  rm -rf "$work"
done
