#!/usr/bin/env bash
# The SIMD walk of scenes beside the scalar convex walk, whole runs: rays/s of iceray --scene with
# --walk scalar and --walk simd (the widest path the processor has), on one thread (--threads 1)
# and on every core (--threads auto), each with a sky image (--image, 1024 x 1024) beside the
# PostScript chart the scenes write. Scenes: randomly oriented columns, plates with a 1 degree
# tilt, and the richest scene the packet walk traces (pyramids with caps of drawn height, randomly
# oriented, with plates beside them, in light of the solar spectrum). Each figure is the minimum
# wall time of RUNS runs; the ratio simd/scalar is the one to compare on a shared machine.
#   bench/simd_walk.sh ICERAY [RUNS] [RAYS_ONE_THREAD] [RAYS_ALL_CORES]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "$1")
runs=${2:-3}
rays1=${3:-10000000}
raysN=${4:-100000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$root/examples/helvb.fon" .

cat >columns.toml <<'EOF'
title = "Random columns"
[sun]
elevation = 20.0
[light]
index = 1.31
[[population]]
[population.crystal]
shape = "prism"
ratio = 0.5
[population.orientation]
preset = "random"
EOF
cat >plates.toml <<'EOF'
title = "Plates, 1 degree tilt"
[sun]
elevation = 20.0
[light]
index = 1.31
[[population]]
[population.crystal]
shape = "prism"
ratio = 5.0
[population.orientation]
preset = "plate"
tilt = 1.0
EOF
cat >pyramids.toml <<'EOF'
title = "Pyramids with caps and plates, solar spectrum"
[sun]
elevation = 20.0
[light]
spectrum = "solar"
[[population]]
[population.crystal]
shape = "pyramid"
ratio = 0.8
caps = [{ law = "uniform", min = 0.2, max = 0.8 }, 1.0]
[population.orientation]
preset = "random"
[[population]]
weight = 0.5
[population.crystal]
shape = "prism"
ratio = 5.0
[population.orientation]
preset = "plate"
tilt = 1.0
EOF

# shellcheck source=bench/besttime.sh
source "$root/bench/besttime.sh"

echo "$(nproc) cores (nproc), image 1024 x 1024 and the PostScript chart, minimum of $runs runs"
printf '%-9s %-8s %10s %12s %12s %8s\n' scene threads rays "scalar M/s" "simd M/s" "x"
for scene in columns plates pyramids; do
  for threads in 1 auto; do
    rays=$rays1
    [[ $threads == auto ]] && rays=$raysN
    args=(--scene "$scene.toml" --rays "$rays" --threads "$threads" --image sky.png --image-size 1024x1024 -q)
    ts=$(best "${args[@]}" --walk scalar)
    tv=$(best "${args[@]}" --walk simd)
    printf '%-9s %-8s %10s %12.2f %12.2f %8.2f\n' "$scene" "$threads" "$rays" \
      "$(awk -v n="$rays" -v t="$ts" 'BEGIN { print n / t / 1e6 }')" \
      "$(awk -v n="$rays" -v t="$tv" 'BEGIN { print n / t / 1e6 }')" \
      "$(awk -v a="$ts" -v b="$tv" 'BEGIN { print a / b }')"
  done
done
