#!/usr/bin/env bash
# The whole program on the same crystals and laws twice: as the parameter file's class (a scene
# with preset = "class") and as a convex crystal of a scene (the convex walk), randomly oriented
# columns (class 1, ratio 0.5) and plates (class 2, ratio 5, tilt 1 degree; the plate preset with
# tilt 1), one crystal a ray, sun at 20 degrees, PostScript chart. Runs alternate between the two
# so that both see the same load; the figures are the minimum wall time of RUNS runs, for
# --threads 1 and --threads auto, and the ratio class / convex (above 1: the convex walk faster).
#   bench/scene_speed.sh ICERAY [RUNS] [RAYS]
set -euo pipefail
bin=$(realpath "$1")
runs=${2:-5}
rays=${3:-4000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

preamble() { printf 'rays = %s\n[sun]\nelevation = 20.0\n[[population]]\n' "$rays"; }
{ preamble; printf 'preset = "class"\nclass = 1\nratio = 0.5\n'; } >columns-class.toml
{ preamble; printf '[population.crystal]\nratio = 0.5\n[population.orientation]\npreset = "random"\n'; } >columns-convex.toml
{ preamble; printf 'preset = "class"\nclass = 2\nratio = 5.0\nang1 = 1.0\n'; } >plates-class.toml
{ preamble; printf '[population.crystal]\nratio = 5.0\n[population.orientation]\npreset = "plate"\ntilt = 1.0\n'; } >plates-convex.toml

# The minimum wall time of the runs in $1 (seconds, one per line).
minimum() { grep . <<<"$1" | sort -n | head -n 1; }
timed() {
  local start end
  start=$(date +%s.%N)
  "$bin" --scene "$1" --threads "$2" </dev/null >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}

echo "$rays rays, $(nproc) cores (nproc), minimum of $runs alternating runs"
printf '%-8s %-8s %10s %10s %12s %12s %8s\n' crystals threads "class s" "convex s" "class M/s" "convex M/s" ratio
for crystals in columns plates; do
  for threads in 1 auto; do
    a="" b=""
    for ((i = 0; i < runs; i++)); do
      a+="$(timed "$crystals-class.toml" "$threads")"$'\n'
      b+="$(timed "$crystals-convex.toml" "$threads")"$'\n'
    done
    ta=$(minimum "$a") tb=$(minimum "$b")
    awk -v c="$crystals" -v t="$threads" -v a="$ta" -v b="$tb" -v n="$rays" \
      'BEGIN { printf "%-8s %-8s %10.3f %10.3f %12.2f %12.2f %8.2f\n", c, t, a, b, n / a / 1e6, n / b / 1e6, a / b }'
  done
done
