#!/usr/bin/env bash
# Idle cost of the desktop app: memory as the sum of PSS of ostrel and every process it started
# (the web views' WebKit processes), and CPU while nobody touches it, in three cases:
#   1. an empty list, the window shown;
#   2. three running commands (two silent, one printing a line a second), the window shown;
#   3. the same three, the window hidden (started with --hidden; with no tray here, the window is
#      minimized, which takes it off screen as hiding does).
#   bench/desktop_idle.sh [preset] [samples] [seconds per sample]
# Runs on a private X server with a compositor and a window manager (openbox) and a throw-away
# home per case. Prints the median of the samples, in all and for the app's own process, its web
# processes and the job helpers. A clock tick is 10 ms: a sample of 10 s tells 0.1 %.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
samples=${2:-5}
interval=${3:-10}
bin=build/$preset/bin

if [[ -z ${OSTREL_BENCH_INNER:-} ]]; then
  [[ -x $bin/ostrel ]] || { echo "build first: cmake --build --preset $preset" >&2; exit 1; }
  export OSTREL_BENCH_INNER=1 OSTREL_TEST_COMPOSITOR=1
  exec tests/desktop/app/headless.sh "$0" "$preset" "$samples" "$interval"
fi

app=
home=
wm=
cleanup() {
  [[ -n $app ]] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
  [[ -n $home ]] && rm -rf "$home"
  app= home=
}
trap 'cleanup; [[ -n $wm ]] && kill "$wm" 2>/dev/null' EXIT
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
sleep 1

# The app and all its descendants.
tree() {
  local pids=("$1") i=0
  while ((i < ${#pids[@]})); do
    for child in $(cat /proc/"${pids[i]}"/task/*/children 2>/dev/null); do pids+=("$child"); done
    i=$((i + 1))
  done
  echo "${pids[@]}"
}
# Only ostrel and its web processes: the supervised commands are not the app's own cost.
app_tree() {
  local p
  for p in $(tree "$app"); do
    case $(cat /proc/"$p"/comm 2>/dev/null) in ostrel | WebKit* | ostrel-job) echo "$p" ;; esac
  done
}
pss_kib() {
  local sum=0 p v
  for p in $(app_tree); do
    v=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || echo 0)
    sum=$((sum + ${v:-0}))
  done
  echo "$sum"
}
# cpu_ticks [comm pattern]: CPU time of the app's processes (or of those whose name matches).
cpu_ticks() {
  local sum=0 p
  for p in $(app_tree); do
    # shellcheck disable=SC2053
    [[ $(cat /proc/"$p"/comm 2>/dev/null) == ${1:-*} ]] || continue
    # utime + stime, fields 14 and 15 (after the parenthesised name).
    sum=$((sum + $(sed 's/.*) //' /proc/"$p"/stat 2>/dev/null | awk '{print $12 + $13}' || echo 0)))
  done
  echo "$sum"
}
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

three_running='{"version": 1, "commands": [
 {"id": "t1", "name": "Ticker", "command": "while true; do echo \"tick $(date +%T)\"; sleep 1; done",
  "cwd": "", "shell": "cmd", "group": "", "color": "#2dd4bf", "env": "", "notes": "",
  "autoRestart": false, "runOnStartup": true, "inTerminal": false},
 {"id": "t2", "name": "Quiet one", "command": "sleep 600", "cwd": "", "shell": "cmd", "group": "",
  "color": "#818cf8", "env": "", "notes": "", "autoRestart": false, "runOnStartup": true, "inTerminal": false},
 {"id": "t3", "name": "Quiet two", "command": "sleep 600", "cwd": "", "shell": "cmd", "group": "",
  "color": "#fbbf24", "env": "", "notes": "", "autoRestart": false, "runOnStartup": true, "inTerminal": false}
]}'

# measure TITLE CATALOGUE [ostrel options…]: one case, from a fresh home.
measure() {
  local title=$1 catalogue=$2
  shift 2
  home=$(mktemp -d)
  mkdir -p "$home/data"
  [[ -n $catalogue ]] && printf '%s\n' "$catalogue" >"$home/data/commands.json"
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache OSTREL_DATA_DIR=$home/data \
    ASAN_OPTIONS=detect_leaks=0 "$bin/ostrel" "$@" >"$home/app.log" 2>&1 &
  app=$!
  # Let the page load and settle before measuring.
  sleep 8
  local hz pss=() cpu=() own=() web=() jobs=() t0 t1
  hz=$(getconf CLK_TCK)
  percent() { awk -v d=$(($2 - $1)) -v hz="$hz" -v s="$interval" 'BEGIN {printf "%.2f", 100 * d / hz / s}'; }
  for _ in $(seq 1 "$samples"); do
    t0=("$(cpu_ticks)" "$(cpu_ticks ostrel)" "$(cpu_ticks 'WebKit*')" "$(cpu_ticks ostrel-job)")
    sleep "$interval"
    t1=("$(cpu_ticks)" "$(cpu_ticks ostrel)" "$(cpu_ticks 'WebKit*')" "$(cpu_ticks ostrel-job)")
    pss+=("$(pss_kib)")
    cpu+=("$(percent "${t0[0]}" "${t1[0]}")")
    own+=("$(percent "${t0[1]}" "${t1[1]}")")
    web+=("$(percent "${t0[2]}" "${t1[2]}")")
    jobs+=("$(percent "${t0[3]}" "${t1[3]}")")
  done
  echo "$title"
  echo "  processes: $(app_tree | wc -w) (ostrel and its web processes)"
  echo "  idle memory, sum of PSS: $(printf '%s\n' "${pss[@]}" | median) KiB (median of $samples)"
  echo "  idle CPU: $(printf '%s\n' "${cpu[@]}" | median) % of one core (median of $samples x ${interval}s)"
  echo "    ostrel $(printf '%s\n' "${own[@]}" | median) %, web processes $(printf '%s\n' "${web[@]}" | median) %," \
    "job helpers $(printf '%s\n' "${jobs[@]}" | median) %"
  cleanup
}

measure "empty list, window shown" ""
measure "three running commands (one printing every second), window shown" "$three_running"
measure "three running commands (one printing every second), window hidden" "$three_running" --hidden
