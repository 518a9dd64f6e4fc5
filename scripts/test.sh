#!/usr/bin/env bash
# Installs what is missing, checks that the device sources compile for the
# iPhone and the simulator, then builds everything from scratch and runs every
# test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-dependencies.sh

scripts/check-device-build.sh

build=build-test
rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
