#!/usr/bin/env bash
# Sets everything up, builds, and runs every test suite. Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/check-format.sh

# The optimised build must compile cleanly too (warnings are errors in both).
cmake --preset default >/dev/null
cmake --build --preset default
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan

# The page: type check and build, unit tests, then browser tests against the built preview.
(cd ui && npm run build && npm test && npm run e2e)
