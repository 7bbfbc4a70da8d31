#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors, and
# runs every test (unit, page-script, end-to-end under a private Xvfb),
# checks Kestrel as an installed package with the example built on it, then
# runs the unit and end-to-end tests again in the sanitizer build, and builds
# the fuzz targets with clang and runs each briefly from its seeds, and last
# cross-builds for Windows and runs those tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
cmake --preset ci
cmake --build --preset ci
ctest --preset ci
# Kestrel installed from the ci build into a scratch prefix, and
# examples/hello built against it and run.
scripts/check-kestrel-package.sh build-ci
cmake --preset asan
cmake --build --preset asan
ctest --preset asan
cmake --preset fuzz
cmake --build --preset fuzz
ctest --preset fuzz
# The Windows cross build runs the ci build's generators; its tests run
# under Wine.
cmake --preset windows
cmake --build --preset windows
ctest --preset windows
