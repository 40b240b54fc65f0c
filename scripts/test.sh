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

# The core's suites once more under ThreadSanitizer; the preset builds only the core and them.
cmake --preset tsan >/dev/null
cmake --build --preset tsan
ctest --preset tsan

# Every fuzz target for 30 seconds from its seeds.
scripts/fuzz.sh 30

# The Debian package and the bundle, made from the optimised build and checked as a user gets
# them (install tree, lintian, AppStream, dpkg into a throw-away root, the unpacked bundle).
scripts/package.sh build/default >/dev/null
OSTREL_BUILD=build/default OSTREL_DIST=build/dist python3 -B tests/packaging/package_test.py

# The page: lint, type check and build, unit tests, then browser tests against the built preview.
(cd ui && npm run lint && npm run build && npm test && npm run e2e)

# The Windows build; its tests run under Wine (cmake/wine-run.sh). One wine server, away from
# CTest's pipes, serves the whole run and is ended afterwards.
cmake --preset windows >/dev/null
cmake --build --preset windows
export WINEPREFIX=$PWD/build/windows/wineprefix
trap '/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true' EXIT
/usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1 || true
ctest --preset windows
