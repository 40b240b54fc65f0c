#!/usr/bin/env bash
# Idle cost of the desktop app: memory as the sum of PSS of ostrel and every process it started
# (the web views' WebKit processes), and CPU while the window sits shown and idle.
#   bench/desktop_idle.sh [preset] [samples]
# Runs on a private X server with a compositor (tests/desktop/app/headless.sh), a throw-away home
# and an empty catalogue. Prints the median of the samples.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
samples=${2:-5}
bin=build/$preset/bin

if [[ -z ${OSTREL_BENCH_INNER:-} ]]; then
  [[ -x $bin/ostrel ]] || { echo "build first: cmake --build --preset $preset" >&2; exit 1; }
  export OSTREL_BENCH_INNER=1 OSTREL_TEST_COMPOSITOR=1
  exec tests/desktop/app/headless.sh "$0" "$preset" "$samples"
fi

home=$(mktemp -d)
trap 'kill "$app" 2>/dev/null || true; rm -rf "$home"' EXIT
HOME=$home XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache OSTREL_DATA_DIR=$home/data \
  ASAN_OPTIONS=detect_leaks=0 "$bin/ostrel" >"$home/app.log" 2>&1 &
app=$!

# The app and all its descendants.
tree() {
  local pids=("$1") i=0
  while ((i < ${#pids[@]})); do
    for child in $(cat /proc/"${pids[i]}"/task/*/children 2>/dev/null); do pids+=("$child"); done
    i=$((i + 1))
  done
  echo "${pids[@]}"
}
pss_kib() {
  local sum=0 p v
  for p in $(tree "$app"); do
    v=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || echo 0)
    sum=$((sum + ${v:-0}))
  done
  echo "$sum"
}
cpu_ticks() {
  local sum=0 p
  for p in $(tree "$app"); do
    # utime + stime, fields 14 and 15 (after the parenthesised name).
    sum=$((sum + $(sed 's/.*) //' /proc/"$p"/stat 2>/dev/null | awk '{print $12 + $13}' || echo 0)))
  done
  echo "$sum"
}
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

# Let the page load and settle before measuring.
sleep 8
hz=$(getconf CLK_TCK)
interval=4
pss=() cpu=()
for _ in $(seq 1 "$samples"); do
  t0=$(cpu_ticks)
  sleep "$interval"
  t1=$(cpu_ticks)
  pss+=("$(pss_kib)")
  cpu+=("$(awk -v d=$((t1 - t0)) -v hz="$hz" -v s="$interval" 'BEGIN {printf "%.2f", 100 * d / hz / s}')")
done
echo "processes: $(tree "$app" | wc -w) (ostrel and its web processes)"
echo "idle memory, sum of PSS: $(printf '%s\n' "${pss[@]}" | median) KiB (median of $samples)"
echo "idle CPU: $(printf '%s\n' "${cpu[@]}" | median) % of one core (median of $samples x ${interval}s)"
