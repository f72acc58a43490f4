# Shared by the whole-run benchmark scripts (sourced; they set $root, $bin, $runs and $work).
#   examplePar EXAMPLE RAYS  writes $work/iceray.par: the bundled example's parameter file with RAYS
#                            rays (the third record of the layer group: line 20 of the bundled files)
#   best ARGS...             the minimum wall time in seconds of $runs runs of "$bin" ARGS
#   seconds ARGS...          "WALL CPU" of one run of "$bin" ARGS, CPU the processor time (user +
#                            system, all threads), which other work on the machine disturbs less
#   bestcpu ARGS...          "WALL CPU" of the run of least wall time of $runs runs
# Every run has its standard input empty and its standard output discarded.
examplePar() {
  sed "20s/.*/$2/" "$root/examples/$1/iceray.par" >"$work/iceray.par"
}

best() {
  local lo="" i
  for ((i = 0; i < runs; i++)); do
    local start end t
    start=$(date +%s.%N)
    "$bin" "$@" </dev/null >/dev/null
    end=$(date +%s.%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    if [[ -z $lo ]] || awk -v a="$t" -v b="$lo" 'BEGIN { exit !(a < b) }'; then lo=$t; fi
  done
  echo "$lo"
}

seconds() {
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$bin" "$@" </dev/null >/dev/null
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$work/time"
}

bestcpu() {
  local lo="" cpu="" i w c
  for ((i = 0; i < runs; i++)); do
    read -r w c < <(seconds "$@")
    if [[ -z $lo ]] || awk -v a="$w" -v b="$lo" 'BEGIN { exit !(a < b) }'; then lo=$w cpu=$c; fi
  done
  echo "$lo $cpu"
}
