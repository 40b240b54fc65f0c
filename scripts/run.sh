#!/usr/bin/env bash
# Sets everything up, builds the optimised preset, and starts ostrel.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default
exec build/default/bin/ostrel "$@"
