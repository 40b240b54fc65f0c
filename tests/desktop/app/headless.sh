#!/usr/bin/env bash
# Runs a command on an X server and a session bus of its own: Xvfb (1280x1024, with an ARGB
# visual), optionally a compositor (OSTREL_TEST_COMPOSITOR=1 starts xcompmgr), and
# dbus-run-session. Listing the tests needs neither and runs the command directly.
set -euo pipefail

for arg in "$@"; do
  if [[ $arg == --gtest_list_tests ]]; then exec "$@"; fi
done

tmp=$(mktemp -d)
xvfb_pid=
comp_pid=
cleanup() {
  [[ -n $comp_pid ]] && kill "$comp_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# -displayfd picks a free display number itself (no race between parallel tests).
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset +extension Composite \
  3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 300); do
  [[ -s $tmp/display ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$tmp/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[[ -s $tmp/display ]] || { echo "headless.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$tmp/display")"
export GDK_BACKEND=x11
unset WAYLAND_DISPLAY

if [[ ${OSTREL_TEST_COMPOSITOR:-0} == 1 ]]; then
  xcompmgr -n &
  comp_pid=$!
fi

# Run in the background and wait, so that the EXIT trap also runs on a signal.
dbus-run-session -- "$@" &
child=$!
trap 'kill "$child" 2>/dev/null || true' TERM INT
set +e
wait "$child"
rc=$?
exit $rc
