#!/bin/sh
# Runs a command against a private Xvfb server and exits with its status.
# Xvfb picks a free display number itself (-displayfd), so parallel runs do
# not collide.
set -u

if [ "$#" -eq 0 ]; then
  echo "usage: $0 command [args...]" >&2
  exit 2
fi

workdir=$(mktemp -d) || exit 1
displayfile="$workdir/display"
: > "$displayfile"

# -noreset: by default the server resets whenever its last client leaves,
# and a program that connects during that reset fails to open the display.
# Scripts that poll with short-lived clients (xwininfo) while the program
# under test starts would hit that now and then.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$displayfile" 2>"$workdir/xvfb.log" &
xvfb_pid=$!

cleanup() {
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# Xvfb writes the display number once it accepts connections.
tries=0
while [ ! -s "$displayfile" ]; do
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "Xvfb did not start:" >&2
    cat "$workdir/xvfb.log" >&2
    exit 1
  fi
  tries=$((tries + 1))
  if [ "$tries" -gt 200 ]; then
    echo "Xvfb did not report a display within 20 s" >&2
    exit 1
  fi
  sleep 0.1
done

DISPLAY=":$(head -n 1 "$displayfile")"
export DISPLAY
unset WAYLAND_DISPLAY

# In the background, so that a termination (a test timeout) reaches the
# command at once instead of after it ends.
"$@" &
child=$!
trap 'kill -TERM "$child" 2>/dev/null' TERM INT
wait "$child"
status=$?
# A trapped signal ends `wait` early; wait again for the real status.
while kill -0 "$child" 2>/dev/null; do
  wait "$child"
  status=$?
done
exit "$status"
