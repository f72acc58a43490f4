#!/usr/bin/env bash
# What the images of a run cost in memory: the peak resident size (GNU time's "Maximum resident
# set size") of a bundled example (default plates: few pixels lit; columns with 10^8 rays lights
# the whole view) at SIZE x SIZE pixels (default 4096) for each output set of README's table, less
# the same run without an image, over the pixels: bytes per pixel. Also writes each run's outputs
# to OUTDIR (default: a temporary directory, removed) so that two builds' outputs can be compared
# byte for byte (cmp).
#   bench/image_memory.sh ICERAY [SIZE] [RAYS] [EXAMPLE] [OUTDIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "$1")
size=${2:-4096}
rays=${3:-200000}
example=${4:-plates}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=${5:-$work/out}
mkdir -p "$out"
cp "$root/examples/$example/iceray.par" "$work/"
cd "$work"

peak() {  # kilobytes
  /usr/bin/time -v "$bin" -q --chart none --rays "$rays" --threads auto "$@" 2>&1 >/dev/null |
    sed -n 's/.*Maximum resident set size (kbytes): //p'
}
base=$(peak)
px=$((size * size))
echo "$example, $rays rays, $size x $size, $(nproc) cores (nproc); no image: $base kB"
printf '%-34s %8s\n' outputs "bytes/px"
run() {
  local name=$1
  shift
  local kb
  kb=$(peak --image-size "${size}x$size" "$@")
  awk -v n="$name" -v kb="$kb" -v b="$base" -v px="$px" 'BEGIN { printf "%-34s %8.1f\n", n, (kb - b) * 1024 / px }'
}
run "grey image" --image "$out/grey.png"
run "grey image and linear" --image "$out/grey2.png" --image-linear "$out/grey2-linear.png"
run "spectral image" --image "$out/runSpec.png" --spectral
run "stokes" --stokes "$out/s.fits"
run "polarisation image" --polarisation-image "$out/p.png"
run "all four, spectral" --image "$out/a.png" --image-linear "$out/a-linear.png" --stokes "$out/a.fits" \
  --polarisation-image "$out/a-pol.png" --spectral
