#!/usr/bin/env bash
# Builds the release artefacts into build/dist/: the Debian package (CPack, dependencies from
# dpkg-shlibdeps) and the self-updating bundle ostrel-{version}-linux-x86_64.tar.xz, both from the
# same stripped install tree.
#
#   scripts/package.sh [BUILD_DIR]      (default build/release, configured as a Release build)
#
# With OSTREL_SIGNING_KEY set to a minisign secret key, the bundle is also signed, with the trusted
# comment "ostrel {version} {platform}" that the updater requires. The release settings (update
# endpoint, public key) are CMake cache variables of the build folder; the README's "Release builds
# and updates" says how a release is signed and published.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
dist=build/dist
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_WERROR=ON >/dev/null
fi
cmake --build "$build"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
platform=linux-$(uname -m)
mkdir -p "$dist"

# The package: CPack installs into its own staging tree under /usr and strips it.
(cd "$build" && cpack -G DEB -B "$PWD/cpack" >/dev/null)
cp "$build"/cpack/ostrel_"$version"_*.deb "$dist/"

# The bundle: the same tree under a folder of its own, marked as one that updates itself.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
tree=$stage/ostrel-$version
cmake --install "$build" --prefix "$tree" --strip >/dev/null
echo "ostrel $version $platform" >"$tree/.ostrel-bundle"
tar -C "$stage" --owner=0 --group=0 --numeric-owner --sort=name -cJf \
  "$dist/ostrel-$version-$platform.tar.xz" "ostrel-$version"

if [[ -n ${OSTREL_SIGNING_KEY:-} ]]; then
  minisign -S -s "$OSTREL_SIGNING_KEY" -m "$dist/ostrel-$version-$platform.tar.xz" \
    -t "ostrel $version $platform"
fi

ls -1 "$dist"
