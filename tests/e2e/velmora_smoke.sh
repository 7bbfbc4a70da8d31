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
. "$(dirname "$0")/velmora_common.sh"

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
