#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Zelk on
# Linux need: the compilers (C++ and, for the UIKit stand-in's protocol
# declarations, Objective-C), GCC's Objective-C runtime, GNUstep's Foundation
# with its tools, GoogleTest and Google Benchmark; cpp-httplib for the local
# page server; and for the compile-only check of the device build
# (scripts/check-device-build.sh): clang with llvm-nm and libc++ of the same
# release, the arm64 C library headers standing in for the SDK's, and Ninja.
set -euo pipefail

packages=(
  g++ cmake make
  gobjc libobjc-12-dev
  libgnustep-base-dev gnustep-base-runtime
  libgtest-dev libbenchmark-dev
  clang-14 llvm-14 libc++-14-dev libc++abi-14-dev libc6-dev-arm64-cross ninja-build
  libcpp-httplib-dev pkg-config
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
