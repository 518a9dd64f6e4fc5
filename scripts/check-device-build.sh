#!/usr/bin/env bash
# Compile-only check of the device build, runnable on Linux.
#
# The device sources (app/, objcpp/ and the generated page-address file) are
# compiled with clang for the iPhone (arm64-apple-ios10.3) and the simulator
# (x86_64-apple-ios10.3-simulator) against ios/sdk-stubs, our own stand-in
# declarations of the SDK's runtime headers, and against libc++ as installed
# and once more with libc++'s availability markings switched on, as the SDK
# ships it. The arm64 objects must not refer to a _stret entry point. Then the
# device configuration (ios/Device.cmake) is run with CMake's iOS platform and
# the Info.plist it writes is read back.
#
# What this cannot show: linking against the real SDK, signing, running on a
# device. The C library headers are glibc's, standing in for the SDK's.
set -euo pipefail
cd "$(dirname "$0")/.."

# clang, llvm-nm and libc++ of one release (Debian's 14).
clangxx=clang++-14
nm=llvm-nm-14
libcxx=/usr/lib/llvm-14/include/c++/v1
arm64_libc=/usr/aarch64-linux-gnu/include
x86_64_libc=(/usr/include/x86_64-linux-gnu /usr/include)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
pass() { echo "ok:   $*"; }

# CMake's iOS platform takes a sysroot only if its path names an iPhoneOS or
# iPhoneSimulator SDK.
sdk=$work/iPhoneOS.sdk
ln -s "$PWD/ios/sdk-stubs" "$sdk"

# --- The device configuration, with CMake's iOS platform ------------------
# On Linux there is no xcrun and no SDK to link against: the compilers are
# named, and the check that they can link a program is skipped (CMake's iOS
# platform already probes compilers with static libraries only).
configure=$work/configure
configure_device() {
  cmake -S . -B "$configure" -G Ninja -DCMAKE_SYSTEM_NAME=iOS \
    -DCMAKE_OSX_SYSROOT="$sdk" -DCMAKE_OSX_DEPLOYMENT_TARGET=10.3 \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER="$clangxx" \
    -DCMAKE_C_COMPILER_WORKS=ON -DCMAKE_CXX_COMPILER_WORKS=ON "$@"
}
echo "== device configuration (ios/Device.cmake, CMake's iOS platform, Ninja)"
page_url_source=""
if configure_device >"$work/configure.log" 2>&1; then
  pass "configured without naming an architecture"
  # Kept apart: the configurations below may write over it.
  page_url_source=$work/zelk_page_url.cpp
  cp "$configure/zelk_page_url.cpp" "$page_url_source"
  plist=$configure/Zelk.app/Info.plist
  # The value that follows <key>$1</key>: the next line, or for an array
  # every line up to its end.
  plist_entry() {
    awk -v key="<key>$1</key>" '
      found && /<array>/ { in_array = 1; next }
      found && in_array && /<\/array>/ { exit }
      found && in_array { print; next }
      found { print; exit }
      index($0, key) { found = 1 }' "$plist" | sed -e 's/^[[:space:]]*//'
  }
  expect_entry() {
    local key=$1 expected=$2 actual
    actual=$(plist_entry "$key" | tr '\n' ' ' | sed -e 's/ $//')
    if [ "$actual" = "$expected" ]; then
      pass "Info.plist $key = $expected"
    else
      fail "Info.plist $key is '$actual', expected '$expected'"
    fi
  }
  if [ -f "$plist" ]; then
    expect_entry CFBundleExecutable "<string>Zelk</string>"
    expect_entry CFBundleIdentifier "<string>com.example.zelk</string>"
    expect_entry MinimumOSVersion "<string>10.3</string>"
    expect_entry UIRequiredDeviceCapabilities "<string>arm64</string>"
    expect_entry UILaunchStoryboardName "<string>LaunchScreen</string>"
  else
    fail "no Info.plist at $plist"
  fi
  if grep -q -- "-arch arm64" "$configure/build.ninja" &&
    ! grep -E -- "-arch (x86_64|armv7)" "$configure/build.ninja" >/dev/null; then
    pass "the application is built for arm64 alone"
  else
    fail "the device build does not pin arm64"
  fi
  if configure_device -DCMAKE_OSX_ARCHITECTURES=x86_64 >/dev/null 2>&1; then
    fail "the device configuration takes another architecture than arm64"
  else
    pass "the device configuration refuses another architecture than arm64"
  fi
  # Addresses that must be refused: not https, a quote (it would end the
  # generated string), a space (it would be built in as it is).
  for address in 'http://www.example.com/' 'https://www.example.com/"x' \
    'https://www.example.com/a b' 'https://www.example.com/a\b'; do
    if configure_device "-DZELK_PAGE_URL=$address" >/dev/null 2>&1; then
      fail "the device configuration takes the page address '$address'"
    else
      pass "the device configuration refuses the page address '$address'"
    fi
  done
else
  cat "$work/configure.log"
  fail "the device configuration failed"
fi

# --- Compiling every device source ----------------------------------------
sources=(app/*.cpp objcpp/*.cpp)
[ -n "$page_url_source" ] && sources+=("$page_url_source")

# glibc's headers stand in for the SDK's C library. They need the POSIX names
# that Apple's headers declare by default, and they take __nonnull for their
# own macro, which clang predefines for Apple targets.
common=(-std=c++17 -Wall -Wextra -Wpedantic -Werror -nostdinc++ -isysroot "$sdk"
  -I. -U__nonnull -D_GNU_SOURCE)

# libc++ with its availability markings on: its own configuration minus the
# line that switches them off.
markings=$work/libcxx-markings
mkdir -p "$markings"
sed -e '/#define _LIBCPP_HAS_NO_VENDOR_AVAILABILITY_ANNOTATIONS/d' \
  "$libcxx/__config_site" >"$markings/__config_site"

arm64=(-target arm64-apple-ios10.3 -isystem "$libcxx" -isystem "$arm64_libc")
arm64_markings=(-target arm64-apple-ios10.3 -isystem "$markings" -isystem "$libcxx"
  -isystem "$arm64_libc")
simulator=(-target x86_64-apple-ios10.3-simulator -isystem "$libcxx"
  -isystem "${x86_64_libc[0]}" -isystem "${x86_64_libc[1]}")

# start_pass <label> <flags...>: starts compiling every source into
# $work/<label>/, at most eight compilers at a time over all passes.
start_pass() {
  local label=$1 out=$work/$1
  shift
  mkdir -p "$out"
  : >"$out/failed"
  for source in "${sources[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge 8 ]; do wait -n || true; done
    local object=$out/$(basename "$source" .cpp).o
    ("$clangxx" "${common[@]}" "$@" -c "$source" -o "$object" >"$object.log" 2>&1 ||
      echo "$source" >>"$out/failed") &
  done
}

# report_pass <label>: what the pass gave, once every compiler has ended.
report_pass() {
  local label=$1 out=$work/$1 broken
  broken=$(wc -l <"$out/failed")
  if [ "$broken" -eq 0 ]; then
    pass "$label: ${#sources[@]} sources compile"
  else
    while read -r source; do cat "$out/$(basename "$source" .cpp).o.log"; done <"$out/failed"
    fail "$label: $broken of ${#sources[@]} sources do not compile: $(tr '\n' ' ' <"$out/failed")"
  fi
}

echo "== compiling ${#sources[@]} device sources (-Wall -Wextra -Wpedantic -Werror)"
# The markings must really be on, or that pass proves nothing.
printf '#include <charconv>\nchar d[20];\nchar* f(unsigned long long n) { return std::to_chars(d, d + 20, n).ptr; }\n' \
  >"$work/probe.cpp"
if "$clangxx" "${common[@]}" "${arm64_markings[@]}" -fsyntax-only "$work/probe.cpp" >/dev/null 2>&1; then
  fail "libc++'s availability markings are not on: integer std::to_chars went through for iOS 10.3"
else
  pass "libc++'s availability markings are on (integer std::to_chars refused for iOS 10.3)"
fi
start_pass arm64-apple-ios10.3 "${arm64[@]}"
start_pass arm64-apple-ios10.3+availability "${arm64_markings[@]}"
start_pass x86_64-apple-ios10.3-simulator "${simulator[@]}"
wait
for label in arm64-apple-ios10.3 arm64-apple-ios10.3+availability x86_64-apple-ios10.3-simulator; do
  report_pass "$label"
done

# --- Entry points the arm64 objects refer to ------------------------------
echo "== runtime entry points referred to by the objects"
shopt -s nullglob
arm64_objects=("$work"/arm64-apple-ios10.3/*.o "$work"/arm64-apple-ios10.3+availability/*.o)
if [ ${#arm64_objects[@]} -eq 0 ]; then
  fail "no arm64 objects to inspect"
else
  undefined=$("$nm" -u "${arm64_objects[@]}" 2>/dev/null | awk '{print $NF}' | sort -u)
  if grep -q '_stret' <<<"$undefined"; then
    fail "arm64 objects refer to: $(grep '_stret' <<<"$undefined" | tr '\n' ' ')"
  else
    pass "no _stret entry point in ${#arm64_objects[@]} arm64 objects"
  fi
  if grep -q '^_objc_msg_lookup' <<<"$undefined"; then
    fail "arm64 objects refer to GCC's runtime (objc_msg_lookup)"
  elif grep -q '^_objc_msgSend$' <<<"$undefined"; then
    pass "messages go through objc_msgSend"
  else
    fail "arm64 objects do not refer to objc_msgSend"
  fi
fi

# A CGRect (32 bytes) comes back through memory on x86_64: the simulator
# needs the _stret entry points there.
simulator_objects=("$work"/x86_64-apple-ios10.3-simulator/*.o)
simulator_undefined=$("$nm" -u "${simulator_objects[@]}" 2>/dev/null || true)
if grep -q '^_objc_msgSend_stret$' <<<"$simulator_undefined"; then
  pass "the simulator objects take struct results through objc_msgSend_stret"
else
  fail "the simulator objects never use objc_msgSend_stret"
fi

if [ "$failures" -ne 0 ]; then
  echo "device build check: $failures failure(s)"
  exit 1
fi
echo "device build check: passed"
