#!/usr/bin/env bash
# The cost of serving for the engine: the rays per second of a scene run in `iceray serve` alone,
# beside the same run while CLIENTS clients fetch its image, census and status as fast as they can
# (a page asks for at most four images a second: this is far more), and beside the program's own
# run of the scene (`iceray --scene FILE --threads auto`, which also writes its chart). Runs
# alternate; the best of REPEATS of each is printed, with the ratios.
#   bench/serve_overhead.sh [ICERAY] [SCENE] [CLIENTS] [REPEATS]
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(realpath "${1:-build/iceray/iceray}")
scene=$(realpath "${2:-examples/scenes/plates-parry.toml}")
clients=${3:-8}
repeats=${4:-3}
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
"$bin" serve --listen 127.0.0.1:0 >"$work/out" 2>&1 &
server=$!
for _ in $(seq 50); do grep -q http "$work/out" && break; sleep 0.1; done
url=$(grep -o 'http://[^ ]*' "$work/out")

# One run of the scene; prints its rays per second once done.
serve_run() {
  local id
  id=$(curl -s -X POST -H 'Content-Type: application/toml' --data-binary @"$scene" "${url}api/runs" | sed 's/.*"id":"\([^"]*\)".*/\1/')
  while curl -s "${url}api/runs/$id" | grep -q '"state":"\(queued\|running\)"'; do sleep 0.05; done
  curl -s "${url}api/runs/$id" | sed 's/.*"raysPerSecond":\([0-9.e+]*\).*/\1/'
}
best() { sort -g | tail -1; }
alone=() busy=() program=()
n=0
for r in $(seq "$repeats"); do
  n=$((n + 1)); alone+=("$(serve_run)")
  pids=()
  for _ in $(seq "$clients"); do
    (while :; do
       curl -s -o /dev/null "${url}api/runs/r$((n + 1))"
       curl -s -o /dev/null "${url}api/runs/r$((n + 1))/image.png?width=800&height=600&n=$RANDOM"
       curl -s -o /dev/null "${url}api/runs/r$((n + 1))/paths.json?limit=40"
       sleep 0.25
     done) &
    pids+=($!)
  done
  n=$((n + 1)); busy+=("$(serve_run)")
  kill "${pids[@]}" 2>/dev/null; wait "${pids[@]}" 2>/dev/null || true
  rays=$(grep -o '^rays *= *[0-9_]*' "$scene" | tr -d ' _' | cut -d= -f2)
  t0=$(date +%s.%N)
  (cd "$work" && "$bin" --scene "$scene" --threads auto -q >/dev/null 2>&1)
  t1=$(date +%s.%N)
  program+=("$(awk -v r="$rays" -v a="$t0" -v b="$t1" 'BEGIN { print r / (b - a) }')")
done
a=$(printf '%s\n' "${alone[@]}" | best) b=$(printf '%s\n' "${busy[@]}" | best) p=$(printf '%s\n' "${program[@]}" | best)
awk -v a="$a" -v b="$b" -v p="$p" -v c="$clients" -v cores="$(nproc)" -v scene="$(basename "$scene")" 'BEGIN {
  printf "cores %s, scene %s\n", cores, scene
  printf "serve, no client        %6.2f M rays/s\n", a / 1e6
  printf "serve, %2d page clients  %6.2f M rays/s  (%.2f of alone)\n", c, b / 1e6, b / a
  printf "iceray --scene          %6.2f M rays/s  (serve alone: %.2f of it)\n", p / 1e6, a / p
}'
