#!/usr/bin/env bash
# The SIMD walk of scenes beside the scalar convex walk, whole runs: rays/s of iceray --scene with
# --walk scalar and --walk simd (the widest path the processor has), on one thread (--threads 1)
# and on every core (--threads auto), each with a sky image (--image, 1024 x 1024) and no chart
# (--chart none). Scenes: randomly oriented columns, plates with a 1 degree tilt, the richest
# scene the packet walk traces (randomly oriented pyramids with caps, in light of the solar
# spectrum, with the physical polarisation model), pyramids of drawn cap heights beside plates (a
# crystal built for every entry attempt, by the same scalar code in both walks), and randomly
# oriented columns of birefringent ice (--birefringence, "biref"), randomly oriented columns met
# twice by every ray (crystals = 2, "twice") and a layer of them of optical thickness 0.5
# ("layer"). Each figure is the minimum wall time of RUNS runs; the ratio simd/scalar is the one
# to compare on a shared machine.
#   bench/simd_walk.sh ICERAY [RUNS] [RAYS_ONE_THREAD] [RAYS_ALL_CORES] [SCENES]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "$1")
runs=${2:-3}
rays1=${3:-10000000}
raysN=${4:-100000000}
read -r -a scenes <<<"${5:-columns plates pyramids drawn biref}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$root/examples/helvb.fon" .

# The scenes, sun at 20 degrees. sceneHead FILE TITLE LIGHT starts FILE; the populations follow:
# prisms FILE RATIO PRESET [TILT [WEIGHT]], pyramids FILE CAPS (randomly oriented, ratio 0.8).
sceneHead() { printf 'title = "%s"\n[sun]\nelevation = 20.0\n[light]\n%s\n' "$2" "$3" >"$1"; }
prisms() {
  printf '[[population]]\n' >>"$1"
  if [[ $# -gt 4 ]]; then printf 'weight = %s\n' "$5" >>"$1"; fi
  printf '[population.crystal]\nshape = "prism"\nratio = %s\n[population.orientation]\npreset = "%s"\n' "$2" "$3" >>"$1"
  if [[ $# -gt 3 ]]; then printf 'tilt = %s\n' "$4" >>"$1"; fi
}
pyramids() {
  printf '[[population]]\n[population.crystal]\nshape = "pyramid"\nratio = 0.8\ncaps = %s\n' "$2" >>"$1"
  printf '[population.orientation]\npreset = "random"\n' >>"$1"
}
sceneHead columns.toml "Random columns" "index = 1.31"
prisms columns.toml 0.5 random
sceneHead plates.toml "Plates, 1 degree tilt" "index = 1.31"
prisms plates.toml 5.0 plate 1.0
sceneHead pyramids.toml "Pyramids with caps, solar spectrum" 'spectrum = "solar"'
pyramids pyramids.toml "[0.5, 0.5]"
sceneHead drawn.toml "Pyramids of drawn caps and plates, solar spectrum" 'spectrum = "solar"'
pyramids drawn.toml '[{ law = "uniform", min = 0.2, max = 0.8 }, 1.0]'
prisms drawn.toml 5.0 plate 1.0 0.5
sceneHead biref.toml "Random columns of birefringent ice" "index = 1.31"
prisms biref.toml 0.5 random
sceneHead twice.toml "Random columns, two crystals a ray" "index = 1.31"
prisms twice.toml 0.5 random
printf '[scattering]\ncrystals = 2\n' >>twice.toml
sceneHead layer.toml "A layer of random columns, optical thickness 0.5" "index = 1.31"
prisms layer.toml 0.5 random
printf '[scattering]\ntau = 0.5\n' >>layer.toml

# shellcheck source=bench/besttime.sh
source "$root/bench/besttime.sh"
rate() { awk -v n="$1" -v t="$2" 'BEGIN { printf "%.2f", n / t / 1e6 }'; }

echo "$(nproc) cores (nproc), image 1024 x 1024, no chart, minimum of $runs runs;"
echo "M rays/s of wall time, and (in brackets) per processor second"
printf '%-9s %-8s %10s %20s %20s %8s %8s\n' scene threads rays "scalar M/s" "simd M/s" "x wall" "x cpu"
for scene in "${scenes[@]}"; do
  for threads in 1 auto; do
    rays=$rays1
    [[ $threads == auto ]] && rays=$raysN
    args=(--scene "$scene.toml" --rays "$rays" --threads "$threads" --image sky.png --image-size 1024x1024 --chart none -q)
    [[ $scene == pyramids ]] && args+=(--polarisation physical)
    [[ $scene == biref ]] && args+=(--birefringence)
    read -r ws cs <<<"$(bestcpu "${args[@]}" --walk scalar 2>/dev/null)"
    read -r wv cv <<<"$(bestcpu "${args[@]}" --walk simd 2>/dev/null)"
    printf '%-9s %-8s %10s %20s %20s %8.2f %8.2f\n' "$scene" "$threads" "$rays" \
      "$(rate "$rays" "$ws") ($(rate "$rays" "$cs"))" "$(rate "$rays" "$wv") ($(rate "$rays" "$cv"))" \
      "$(awk -v a="$ws" -v b="$wv" 'BEGIN { print a / b }')" "$(awk -v a="$cs" -v b="$cv" 'BEGIN { print a / b }')"
  done
done
