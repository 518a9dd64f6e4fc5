#!/usr/bin/env bash
# Installs what is missing, builds everything from scratch and runs every test,
# then checks that the device sources compile for the iPhone and the simulator.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-dependencies.sh

build=build-test
rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

scripts/check-device-build.sh
