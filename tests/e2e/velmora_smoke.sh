#!/usr/bin/env bash
# The real velmora binary under X: its window is named "Velmora" with a
# 1280 x 720 client area, it creates its profile folder, and it ends with
# status 0 when its window is closed and on SIGTERM.
#   velmora_smoke.sh VELMORA X11_CLOSE_WINDOW
set -u
velmora=$1
close_window=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

wait_for_window() {
  for _ in $(seq 300); do
    xwininfo -name Velmora >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# Records that program $1 (stderr in $2) showed no window, with what there
# is to know: is it still running, what did it print, which windows does
# the server have. Then stops it.
no_window() {
  fail "$3"
  if kill -0 "$1" 2>/dev/null; then echo "  the program is still running"; else echo "  the program has ended"; fi
  echo "  its stderr:"; sed 's/^/    /' "$2"
  echo "  top-level windows:"; xwininfo -root -children 2>&1 | sed 's/^/    /'
  kill -KILL "$1" 2>/dev/null
}

# Waits up to 30 s for $1 to end and sets $status to its exit status (not
# in a subshell: only this shell can wait for its children).
wait_status() {
  for _ in $(seq 300); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$1" 2>/dev/null; then
    kill -KILL "$1"
    wait "$1" 2>/dev/null
    status=timeout
    return
  fi
  wait "$1"
  status=$?
}

# First run: the window, its size, the profile, closing the window.
"$velmora" 2>"$tmp/stderr1" &
pid=$!
if wait_for_window; then
  info=$(xwininfo -name Velmora)
  width=$(awk '/Width:/ {print $2}' <<<"$info")
  height=$(awk '/Height:/ {print $2}' <<<"$info")
  [[ "$width" == 1280 && "$height" == 720 ]] || fail "client area is ${width}x${height}, not 1280x720"
  [[ -d "$XDG_DATA_HOME/com.velmora" ]] || fail "profile folder $XDG_DATA_HOME/com.velmora missing"
  [[ -d "$XDG_CACHE_HOME/com.velmora" ]] || fail "cache folder missing"
  "$close_window" Velmora || fail "could not close the window"
  wait_status "$pid"
  [[ "$status" == 0 ]] || fail "status after closing the window: $status"
else
  no_window "$pid" "$tmp/stderr1" "no window named Velmora appeared"
fi

# Second run: SIGTERM closes the window the same way.
"$velmora" 2>"$tmp/stderr2" &
pid=$!
if wait_for_window; then
  kill -TERM "$pid"
  wait_status "$pid"
  [[ "$status" == 0 ]] || fail "status after SIGTERM: $status"
else
  no_window "$pid" "$tmp/stderr2" "no window on the second run"
fi

# Third run: a file where the profile folder should be is a fatal start-up
# failure with one line on standard error.
rm -rf "$XDG_DATA_HOME"
mkdir -p "$tmp"
touch "$XDG_DATA_HOME"
"$velmora" 2>"$tmp/stderr3" &
pid=$!
wait_status "$pid"
[[ "$status" == 101 ]] || fail "status with an unusable profile folder: $status"
grep -q '^Failed to setup app: ' "$tmp/stderr3" || fail "stderr: $(cat "$tmp/stderr3")"

if ((failures > 0)); then
  echo "velmora smoke: $failures failure(s)"
  exit 1
fi
echo "velmora smoke: all checks passed"
