#!/usr/bin/env bash
# Installs what building and testing ostrel needs, and nothing that is already there.
# Safe to run again and again: it only installs missing Debian packages and runs `npm ci` when the
# page's installed packages do not match its lock file.
set -euo pipefail
cd "$(dirname "$0")/.."

# One list for the whole project; each line says who needs it.
packages=(
  # build and core tests
  build-essential cmake ninja-build pkg-config git clang-format
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  # the project scanners (compose files)
  libyaml-cpp-dev
  # the logs of quiet commands, kept compressed
  libzstd-dev
  # the job helper (ostrel-job), a static program against musl
  musl-dev musl-tools
  # desktop shell
  libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev librsvg2-common
  # updater
  libsodium-dev libarchive-dev libsoup-3.0-dev minisign glib-networking
  # headless desktop tests
  xvfb xauth dbus dbus-x11 xcompmgr webkit2gtk-driver libxtst-dev openbox libglib2.0-bin
  # the desktop files are checked as a distribution would
  desktop-file-utils
  # the page
  nodejs npm chromium
  # packaging and its checks
  dpkg-dev lintian appstream desktop-file-utils xz-utils
  # the fuzz targets (scripts/fuzz.sh)
  clang-16 libclang-rt-16-dev python3
  # the Windows cross build and its tests under Wine
  g++-mingw-w64-x86-64-posix wine64
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js may come from elsewhere than Debian; a working node and npm are enough.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]})); then
  sudo=()
  ((EUID == 0)) || sudo=(sudo)
  echo "setup: installing ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
fi

# The page's build and test tools run on Node.js 18.18 or newer (ESLint sets that floor), so
# Debian 12's own nodejs (18.19) is enough.
if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number);
              process.exit(a > 18 || (a === 18 && b >= 18) ? 0 : 1)'; then
  echo "setup: the page needs Node.js 18.18 or newer; found $(node --version)" >&2
  exit 1
fi
echo "setup: using Node.js $(node --version)"

if [[ -f ui/package-lock.json ]]; then
  # npm ci wipes node_modules; skip it when the installed tree already matches the lock file.
  if ! cmp -s ui/package-lock.json ui/node_modules/.package-lock.json 2>/dev/null; then
    (cd ui && npm ci --no-audit --no-fund)
  fi
fi
