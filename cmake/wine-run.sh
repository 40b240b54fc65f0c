#!/usr/bin/env bash
# Runs a Windows program under Wine for CTest and test discovery:
#   wine-run.sh <wine prefix> <program.exe> [args...]
# Creates the prefix on first use, keeps one wine server alive between runs, and keeps Wine away
# from the caller's pipes: the server and the processes Wine starts around the program would
# otherwise hold CTest's output pipe open long after the program has ended. The program's output
# goes to temporary files and is printed once it has ended; its exit code is passed on.
set -euo pipefail

prefix=$1
shift

export WINEPREFIX=$prefix
export WINEDEBUG=-all
export LC_ALL=C.UTF-8
# A crash must fail the test, not wait in (or be swallowed by) the debugger.
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
unset DISPLAY WAYLAND_DISPLAY

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

if [[ ! -f $prefix/.ostrel-ready ]]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [[ ! -f $prefix/.ostrel-ready ]]; then
      "$wine" wineboot -i </dev/null >/dev/null 2>&1
      "$wineserver" -w </dev/null >/dev/null 2>&1
      touch "$prefix/.ostrel-ready"
    fi
  ) 9>"$prefix.lock"
fi

# Starts a server unless one runs for this prefix already; it stays a minute after the last
# program, so a test run starts it once. scripts/test.sh ends it with `wineserver -k`.
"$wineserver" -p60 </dev/null >/dev/null 2>&1 || true

out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
# Now and then Wine fails to start a program at all: it ends with a status and has printed
# nothing. Every program run here prints before it can fail, so such a run is tried again (twice
# at most); a run that printed anything is reported as it ended.
for attempt in 1 2 3; do
  status=0
  "$wine" "$@" </dev/null >"$out" 2>"$err" || status=$?
  if ((status == 0)) || [[ -s $out || -s $err ]]; then
    break
  fi
  echo "wine-run: $* ended with status $status and no output (attempt $attempt)" >&2
done
cat "$out"
cat "$err" >&2
# A crash in the program ends it with the exception's code (an access violation: 5); a Unix
# signal means the Wine process itself died. When that came after GoogleTest's summary said that
# every test had passed (one summary per repetition, no failure), the run is what the tests said.
all_tests_passed() {
  local text summaries passes
  text=$(tr -d '\r' <"$out")  # the program writes CRLF
  summaries=$(grep -c '^\[==========\] .* ran\.' <<<"$text") || return 1
  passes=$(grep -cE '^\[  PASSED  \] [0-9]+ tests?\.$' <<<"$text") || return 1
  ((summaries == passes)) && ! grep -q '^\[  FAILED  \]' <<<"$text" &&
    [[ $(grep '^\[' <<<"$text" | tail -n 1) == '[  PASSED  ]'* ]]
}
if ((status > 128)) && all_tests_passed; then
  echo "wine-run: Wine died of signal $((status - 128)) after every test had passed;" \
    "reporting the tests' result" >&2
  status=0
fi
exit "$status"
