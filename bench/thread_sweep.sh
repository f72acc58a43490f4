#!/usr/bin/env bash
# Rays per second of the whole iceray program in PostScript mode (randomly oriented columns, the
# bundled example) for the default run and the parallel run on 1, 2, 4, 8 and all usable threads.
# Each figure is the minimum wall time of RUNS runs; the ratios to --threads 1 are the figures to
# compare on a shared machine. All parallel charts must be the same file.
#   bench/thread_sweep.sh ICERAY [RUNS] [RAYS] [EXAMPLE]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "$1")
runs=${2:-3}
rays=${3:-10000000}
example=${4:-columns}
cores=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=bench/besttime.sh
source "$root/bench/besttime.sh"
examplePar "$example" "$rays"
cd "$work"

echo "$example, $rays rays, $cores cores (nproc), minimum of $runs runs"
printf '%-10s %9s %12s %10s\n' threads seconds "M rays/s" "x 1 thread"
t0=$(best)
printf '%-10s %9s %12.2f %10s\n' default "$t0" "$(awk -v n="$rays" -v t="$t0" 'BEGIN { print n / t / 1e6 }')" \
  "$(awk -v a="$t0" 'BEGIN { printf "" }')"
t1=""
for n in 1 2 4 8 "$cores"; do
  [[ $n == 8 && $cores -le 8 ]] && continue
  t=$(best --threads "$n")
  cp iceray.ps "chart.$n"
  [[ -z $t1 ]] && t1=$t
  printf '%-10s %9s %12.2f %10.2f\n' "$n" "$t" "$(awk -v n="$rays" -v t="$t" 'BEGIN { print n / t / 1e6 }')" \
    "$(awk -v a="$t1" -v b="$t" 'BEGIN { print a / b }')"
done
for c in chart.*; do
  cmp -s "$c" chart.1 || { echo "$c differs from chart.1" >&2; exit 1; }
done
echo "default / --threads 1 time: $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b / a }')"
