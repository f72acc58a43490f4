#!/usr/bin/env bash
# Times two iceray binaries on the same bundled example in PostScript mode, alternating their runs
# so that both see the same load, and prints the minimum and the median wall time of each and the
# rays per second of the minimum. On a shared machine single timings vary by tens of per cent; the
# minimum of alternating runs is the figure to compare.
#   bench/compare_whole.sh OLD_ICERAY NEW_ICERAY [RUNS] [EXAMPLE] [RAYS]
# EXAMPLE is a folder of examples/ (default columns), RAYS the ray count put into its iceray.par
# (default 2000000). Both charts must be the same file; a difference is reported and fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
old=$(realpath "$1")
new=$(realpath "$2")
runs=${3:-7}
example=${4:-columns}
rays=${5:-2000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=bench/besttime.sh
source "$root/bench/besttime.sh"
examplePar "$example" "$rays"
cd "$work"

declare -A times
for ((i = 0; i < runs; i++)); do
  for which in old new; do
    bin=${!which}
    start=$(date +%s.%N)
    "$bin" </dev/null >/dev/null
    end=$(date +%s.%N)
    times[$which]+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }') "
    cp iceray.ps "chart.$which"
  done
done

if ! cmp -s chart.old chart.new; then
  echo "the two charts differ" >&2
  exit 1
fi
for which in old new; do
  sorted=$(tr ' ' '\n' <<<"${times[$which]}" | grep . | sort -n)
  min=$(head -1 <<<"$sorted")
  median=$(sed -n "$(((runs + 1) / 2))p" <<<"$sorted")
  awk -v w="$which" -v lo="$min" -v med="$median" -v n="$rays" \
    'BEGIN { printf "%s: min %.3f s, median %.3f s, %.3f M rays/s at the minimum\n", w, lo, med, n / lo / 1e6 }'
done
