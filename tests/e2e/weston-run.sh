#!/bin/sh
# Runs a command as a Wayland client of a private headless Weston and exits
# with its status. The compositor gets a runtime folder of its own (mode
# 0700, as libwayland demands), so its socket name cannot collide with a
# parallel run, and no Xwayland: DISPLAY is unset, and GDK_BACKEND=wayland
# makes GTK fail rather than fall back to X.
# WESTON_RUN_KEEP_LOG=FILE copies the compositor's log there at the end.
set -u

if [ "$#" -eq 0 ]; then
  echo "usage: $0 command [args...]" >&2
  exit 2
fi

workdir=$(mktemp -d) || exit 1
runtime="$workdir/runtime"
mkdir -m 0700 "$runtime" || exit 1
socket=wayland-kestrel

# idle-time=0: the desktop shell would otherwise blank and lock the output
# after five idle minutes, and a headless seat is always idle.
# panel-position=none: no panel, so a maximised window gets the whole
# output. An empty input method path starts no on-screen keyboard client.
cat > "$workdir/weston.ini" <<'EOF'
[core]
idle-time=0
xwayland=false

[shell]
panel-position=none
locking=false
background-color=0xff404040

[input-method]
path=
EOF

XDG_RUNTIME_DIR="$runtime" weston --backend=headless-backend.so --shell=desktop-shell.so \
  --socket="$socket" --config="$workdir/weston.ini" --width=1920 --height=1080 \
  --log="$workdir/weston.log" >"$workdir/weston.out" 2>&1 &
weston_pid=$!

cleanup() {
  kill "$weston_pid" 2>/dev/null
  wait "$weston_pid" 2>/dev/null
  if [ -n "${WESTON_RUN_KEEP_LOG:-}" ]; then cp "$workdir/weston.log" "$WESTON_RUN_KEEP_LOG"; fi
  rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The socket exists once the compositor listens; clients that connect
# before it has finished starting are served when it has.
tries=0
while [ ! -S "$runtime/$socket" ]; do
  if ! kill -0 "$weston_pid" 2>/dev/null; then
    echo "Weston did not start:" >&2
    cat "$workdir/weston.out" "$workdir/weston.log" >&2
    exit 1
  fi
  tries=$((tries + 1))
  if [ "$tries" -gt 200 ]; then
    echo "Weston did not open its socket within 20 s" >&2
    cat "$workdir/weston.log" >&2
    exit 1
  fi
  sleep 0.1
done

XDG_RUNTIME_DIR="$runtime"
WAYLAND_DISPLAY="$socket"
GDK_BACKEND=wayland
export XDG_RUNTIME_DIR WAYLAND_DISPLAY GDK_BACKEND
unset DISPLAY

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
