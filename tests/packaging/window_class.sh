#!/usr/bin/env bash
# Prints the X11 class of the window that velmora shows (the second string of
# WM_CLASS, which a desktop entry's StartupWMClass names), then ends it.
# Run under an X server (tests/e2e/xvfb-run.sh).
#   window_class.sh VELMORA
set -u
velmora=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache"
. "$(dirname "$0")/../e2e/velmora_common.sh"

"$velmora" 2>"$tmp/stderr" &
pid=$!
if ! wait_for_window; then
  no_window "$pid" "$tmp/stderr" "no window named Velmora appeared"
  exit 1
fi
# WM_CLASS(STRING) = "instance", "class"
xprop -name Velmora WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p'
kill -TERM "$pid"
wait_status "$pid"
[[ "$status" == 0 ]] || { echo "velmora ended with status $status after SIGTERM" >&2; exit 1; }
