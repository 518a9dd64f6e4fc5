#!/usr/bin/env bash
# Runs the application in this terminal against a small local page that
# counts visits in a session cookie.
#
#   bash tools/run-demo.sh [build folder]      (default: build-demo)
#
# Installs what is missing, builds the demo program, starts the page server
# on 127.0.0.1 in a session of its own (so that Ctrl-Z and Ctrl-C reach only
# the application) and runs the application in the foreground. The
# application's GNUstep state (user defaults, cookie jar) is kept in the build
# folder, so that one run carries its cookies over to the next. The server is
# stopped when the script ends.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(mkdir -p "${1:-$root/build-demo}" && cd "${1:-$root/build-demo}" && pwd)"

bash "$root/scripts/install-dependencies.sh"

echo "Building the demo in $build ..."
if ! cmake -S "$root" -B "$build" > "$build/demo-configure.log" 2>&1; then
  cat "$build/demo-configure.log" >&2
  exit 1
fi
if ! cmake --build "$build" -j"$(nproc)" --target zelk_demo zelk_page_server > "$build/demo-build.log" 2>&1; then
  cat "$build/demo-build.log" >&2
  exit 1
fi

port="$(sed -n 's/^ZELK_DEMO_PORT:STRING=//p' "$build/CMakeCache.txt")"
address="http://127.0.0.1:$port/"

# The application's own GNUstep state, kept from run to run.
state="$build/demo-state"
mkdir -p "$state/Defaults" "$state/Library" "$state/tmp"
cat > "$state/GNUstep.conf" <<EOF
GNUSTEP_USER_CONFIG_FILE=
GNUSTEP_USER_DEFAULTS_DIR=$state/Defaults
GNUSTEP_USER_DIR_LIBRARY=$state/Library
EOF

# The server runs in a session of its own: the terminal's Ctrl-Z and Ctrl-C go
# to the foreground process group only, which it is not part of. It writes
# its process id first, as setsid may run it in a process of its own.
server_pid_file="$state/server.pid"
server_output="$state/server.out"
rm -f "$server_pid_file" "$server_output"

server_pid=""
# shellcheck disable=SC2317 # Run by the EXIT trap.
stop_server() {
  if [ -z "$server_pid" ] && [ -s "$server_pid_file" ]; then server_pid="$(cat "$server_pid_file")"; fi
  [ -n "$server_pid" ] || return 0
  kill -TERM "$server_pid" 2> /dev/null || return 0
  for _ in $(seq 50); do
    # Gone, or ended and waiting to be reaped by whoever is its parent now.
    case "$(ps -o stat= -p "$server_pid" 2> /dev/null || echo gone)" in
      gone | Z*) return 0 ;;
    esac
    sleep 0.1
  done
  kill -KILL "$server_pid" 2> /dev/null || true
}
trap stop_server EXIT

# shellcheck disable=SC2016 # $$ and the arguments are the inner shell's.
setsid bash -c 'echo $$ > "$1"; exec "$2" --port "$3" --log "$4"' \
  page-server "$server_pid_file" "$build/tools/zelk_page_server" "$port" "$state/requests.log" \
  > "$server_output" 2>&1 < /dev/null &

for _ in $(seq 50); do
  if [ -z "$server_pid" ] && [ -s "$server_pid_file" ]; then server_pid="$(cat "$server_pid_file")"; fi
  if [ -n "$server_pid" ]; then
    grep -q "^listening on" "$server_output" 2> /dev/null && break
    kill -0 "$server_pid" 2> /dev/null || break
  fi
  sleep 0.1
done
if [ -z "$server_pid" ] || ! grep -q "^listening on" "$server_output" 2> /dev/null; then
  echo "The page server did not start:" >&2
  cat "$server_output" >&2 2> /dev/null || true
  exit 1
fi

cat <<EOF

The application shows $address, a page that counts your visits in a session cookie.
  Ctrl-Z   sends it to the background: it saves its cookies, then stops.
  fg       brings it back to the foreground.
  Ctrl-C   quits it (saving once more). Run this script again: the page says "Visit N+1".

EOF

status=0
GNUSTEP_CONFIG_FILE="$state/GNUstep.conf" TEMP="$state/tmp" TMPDIR="$state/tmp" \
  "$build/tools/zelk_demo" || status=$?
echo "The application ended (exit status $status)."
exit "$status"
