#!/usr/bin/env bash
# What a sky image costs a run: wall time of the bundled columns example (PostScript mode) without
# an image, with a grey --image, with a spectral one and with a Stokes cube (--stokes) at
# 1024 x 1024, for each of THREADS (a --threads value, or "default" for the sequential run; default
# "1 auto"); the ratios to the run without an image are the figures to compare on a shared machine.
# Each figure is the minimum wall time of RUNS runs. The spectral run traces other rays (one more
# random number and its own index a ray), so its ratio includes that as well; "spectral, no image"
# shows that share.
#   bench/image_cost.sh ICERAY [RUNS] [RAYS] [EXAMPLE] [THREADS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "$1")
runs=${2:-3}
rays=${3:-10000000}
example=${4:-columns}
read -r -a threadList <<<"${5:-1 auto}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=bench/besttime.sh
source "$root/bench/besttime.sh"
examplePar "$example" "$rays"
cd "$work"

echo "$example, $rays rays, $(nproc) cores (nproc), 1024 x 1024, minimum of $runs runs"
printf '%-12s %-18s %9s %10s\n' threads image seconds "x no image"
for threads in "${threadList[@]}"; do
  targs=()
  [[ $threads != default ]] && targs=(--threads "$threads")
  t0=$(best -q "${targs[@]}")
  printf '%-12s %-18s %9s %10s\n' "$threads" none "$t0" 1.00
  for mode in grey spectral "spectral, no image" stokes; do
    case $mode in
      grey) iargs=(--image sky.png --image-size 1024x1024) ;;
      spectral) iargs=(--image sky.png --image-size 1024x1024 --spectral) ;;
      "spectral, no image") iargs=(--spectral) ;;
      stokes) iargs=(--stokes sky.fits --image-size 1024x1024) ;;
    esac
    t=$(best -q "${targs[@]}" "${iargs[@]}")
    printf '%-12s %-18s %9s %10.2f\n' "$threads" "$mode" "$t" "$(awk -v a="$t" -v b="$t0" 'BEGIN { print a / b }')"
  done
done
