# Shared by the whole-run benchmark scripts (sourced): best ARGS... prints the minimum wall time in
# seconds of $runs runs of "$bin" ARGS, standard input empty and standard output discarded.
best() {
  local lo=""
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
