#!/usr/bin/env bash
# Starts the app (build/<preset>/bin/ostrel) on a private X server, with a compositor unless
# OSTREL_TEST_COMPOSITOR=0, with a small demo catalogue in a throw-away home, waits for the page
# to settle and saves the whole screen to OUT.png.
#   tests/desktop/screenshot.sh OUT.png [preset]
set -euo pipefail
cd "$(dirname "$0")/../.."
out=$(realpath -m "${1:?usage: screenshot.sh OUT.png [preset]}")
preset=${2:-default}
bin=build/$preset/bin

if [[ -z ${OSTREL_SCREENSHOT_INNER:-} ]]; then
  export OSTREL_SCREENSHOT_INNER=1 OSTREL_TEST_COMPOSITOR=${OSTREL_TEST_COMPOSITOR:-1}
  exec tests/desktop/app/headless.sh "$0" "$out" "$preset"
fi

home=$(mktemp -d)
trap 'kill "$app" 2>/dev/null && wait "$app" 2>/dev/null; rm -rf "$home"' EXIT
mkdir -p "$home/data"
cat >"$home/data/commands.json" <<'JSON'
{"version": 1, "commands": [
 {"id": "d1", "name": "Dev server", "command": "while true; do echo \"GET /api $(date +%T)\"; sleep 1; done",
  "cwd": "", "shell": "cmd", "group": "Web", "color": "#2dd4bf", "env": "", "notes": "",
  "autoRestart": true, "runOnStartup": true, "inTerminal": false},
 {"id": "d2", "name": "Postgres tunnel", "command": "sleep 600", "cwd": "", "shell": "cmd",
  "group": "Tunnels", "color": "#818cf8", "env": "", "notes": "", "autoRestart": false,
  "runOnStartup": false, "inTerminal": false}
]}
JSON
mkdir -m 700 "$home/runtime"
HOME=$home XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/runtime \
  OSTREL_DATA_DIR=$home/data \
  ASAN_OPTIONS=detect_leaks=0 "$bin/ostrel" >"$home/app.log" 2>&1 &
app=$!
# The page draws within a second or two; give a slow machine more.
sleep "${OSTREL_SCREENSHOT_WAIT:-6}"
"$bin/desktop_xtool" screenshot "$out"
echo "saved $out"
