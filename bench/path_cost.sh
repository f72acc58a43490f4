#!/usr/bin/env bash
# What the ray-path options cost a run: wall time of a bundled example (PostScript mode) with a
# grey sky image at 1024 x 1024, with and without each path option, for each of THREADS (a
# --threads value, or "default" for the sequential run; default "default auto"). The run without
# and the run with an option alternate, so that both see the same load; each figure is the minimum
# of RUNS runs, and the ratio is the figure to compare on a shared machine; beside the wall time,
# the processor time (user + system, all threads), which other work on the machine disturbs less.
#   --path 3-5                      a filter (the image gets the 22-degree halo's rays only)
#   --path '3-*-5' --path '!1-3'    a filter with a run of faces and an exclusion
#   --paths-report FILE.csv         the census over the sky
#   --paths-report, --region        the census of the 22-degree ring
#   --image-layer x2                two more images
#   --image-paths                   the image by path
#   bench/path_cost.sh ICERAY [RUNS] [RAYS] [EXAMPLE] [THREADS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "$1")
runs=${2:-5}
rays=${3:-4000000}
example=${4:-columns}
read -r -a threadList <<<"${5:-default auto}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=bench/besttime.sh
source "$root/bench/besttime.sh"
examplePar "$example" "$rays"
cd "$work"
min() { tr ' ' '\n' | grep -v '^$' | sort -g | head -1; }

echo "$example, $rays rays, $(nproc) cores (nproc), image 1024 x 1024, minimum of $runs alternating runs"
printf '%-8s %-44s %8s %8s %7s %8s %8s %7s\n' threads option without with ratio "cpu w/o" "cpu with" ratio
image=(--image sky.png --image-size 1024x1024)
for threads in "${threadList[@]}"; do
  targs=()
  [[ $threads != default ]] && targs=(--threads "$threads")
  for opt in "--path 3-5" "--path 3-*-5 --path !1-3" "--paths-report c.csv" \
             "--paths-report c.csv --region 20,0,22-23.5" "--image-layer a=3-5 --image-layer b=1-3" \
             "--image-paths p.png"; do
    read -r -a oargs <<<"$opt"
    a="" b="" ca="" cb=""
    for ((i = 0; i < runs; i++)); do
      read -r w c < <(seconds -q "${targs[@]}" "${image[@]}")
      a+="$w " ca+="$c "
      read -r w c < <(seconds -q "${targs[@]}" "${image[@]}" "${oargs[@]}")
      b+="$w " cb+="$c "
    done
    ta=$(echo "$a" | min) tb=$(echo "$b" | min) tca=$(echo "$ca" | min) tcb=$(echo "$cb" | min)
    printf '%-8s %-44s %8s %8s %7.3f %8s %8s %7.3f\n' "$threads" "$opt" "$ta" "$tb" "$(awk -v a="$tb" -v b="$ta" 'BEGIN { print a / b }')" \
      "$tca" "$tcb" "$(awk -v a="$tcb" -v b="$tca" 'BEGIN { print a / b }')"
  done
done
