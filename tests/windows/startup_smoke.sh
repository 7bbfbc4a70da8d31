#!/bin/sh
# Velmora.exe started on a system without the web view runtime, under Wine
# on a private X display, with the runtime's real loader beside it, which
# finds no runtime: the error dialog appears (screenshot), its link
# reaches the default URL handler while the dialog stays open, and OK (or
# cancelling the dialog) ends the program with status 101 and exactly one
# line on standard error.
#
# usage: startup_smoke.sh WINE VELMORA_EXE WORKDIR
# The screenshot and the program's output are left in WORKDIR.
set -u

download_url="https://developer.microsoft.com/en-us/microsoft-edge/webview2/"
expected_line="Failed to setup app: Could not find the webview runtime, make sure it is installed"

if [ "${1:-}" != "--on-desktop" ]; then
  if [ "$#" -ne 3 ]; then
    echo "usage: $0 WINE VELMORA_EXE WORKDIR" >&2
    exit 2
  fi
  command -v import >/dev/null 2>&1 || { echo "$0: needs import (ImageMagick)" >&2; exit 1; }
  here=$(cd "$(dirname "$0")" && pwd)
  exec "$here/on_wine_desktop.sh" "$1" "$3" "$0" --on-desktop "$2" "$3"
fi
exe=$2
workdir=$3
[ -f "$(dirname "$exe")/WebView2Loader.dll" ] || { echo "FAIL: no WebView2Loader.dll beside $exe" >&2; exit 1; }

# A recording stand-in for the desktop's URL handler, which Wine calls for
# the links the program opens.
handlers="$workdir/handlers"
opened="$workdir/opened-urls.log"
mkdir -p "$handlers"
rm -f "$opened" "$workdir/stderr.txt" "$workdir/missing-runtime-dialog.png"
cat > "$handlers/xdg-open" <<HANDLER
#!/bin/sh
printf '%s\n' "\$*" >> "$opened"
HANDLER
chmod +x "$handlers/xdg-open"
PATH="$handlers:$PATH"
export PATH

program=
fail() {
  echo "FAIL: $*" >&2
  [ -n "$program" ] && kill "$program" 2>/dev/null
  exit 1
}

# Polls `condition` (a command) every 0.2 s for up to `seconds`, while the
# program runs.
wait_for() {
  seconds=$1
  shift
  tries=$((seconds * 5))
  while ! "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    kill -0 "$program" 2>/dev/null || return 1
    sleep 0.2
  done
}

dialogs() { xdotool search --onlyvisible --name '^Error$' 2>/dev/null; }
dialog_shown() { [ -n "$(dialogs)" ]; }
url_opened() { [ -s "$opened" ]; }

# Starts the program and waits for its one dialog, with the pointer over it:
# there is no window manager, so keys go to the window under the pointer.
start_program() {
  rm -f "$workdir/stderr.txt"
  "$WINE" "$exe" 2>"$workdir/stderr.txt" &
  program=$!
  wait_for 60 dialog_shown || fail "no dialog titled Error appeared"
  # Let it draw before anything looks at it.
  sleep 1
  [ "$(dialogs | wc -l)" -eq 1 ] || fail "more than one dialog: $(dialogs | tr '\n' ' ')"
  dialog=$(dialogs)
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  xdotool mousemove $((X + 20)) $((Y + 20))
  sleep 0.3
}

# The program ends once the dialog is closed: status 101, one line.
expect_failed_start() {
  tries=150
  while kill -0 "$program" 2>/dev/null; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || fail "the program did not end within 30 s of $1"
    sleep 0.2
  done
  wait "$program"
  status=$?
  [ "$status" -eq 101 ] || fail "closed with $1: exit status $status, not 101"
  printf '%s\n' "$expected_line" | cmp -s - "$workdir/stderr.txt" ||
    fail "closed with $1: standard error is not the one line: $(od -c "$workdir/stderr.txt" | head -n 8)"
  echo "closed with $1: exit status 101; standard error: $(cat "$workdir/stderr.txt")"
}

start_program
import -window root "$workdir/missing-runtime-dialog.png" || fail "no screenshot"
echo "screenshot: $workdir/missing-runtime-dialog.png"

main=$(xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | head -n 1)
[ -n "$main" ] || fail "no window titled Velmora behind the dialog"
# Wine draws the frame itself here, so the X window holds frame and client area.
eval "$(xdotool getwindowgeometry --shell "$main")"
[ "$WIDTH" -ge 1280 ] && [ "$HEIGHT" -ge 720 ] && [ "$WIDTH" -lt 1400 ] && [ "$HEIGHT" -lt 800 ] ||
  fail "the Velmora window is ${WIDTH}x${HEIGHT}, not a frame around 1280x720"

# The OK button has the focus; Tab moves it to the link.
xdotool key Tab
sleep 0.2
xdotool key Return
wait_for 20 url_opened || fail "the link reached no URL handler"
[ "$(cat "$opened")" = "$download_url" ] || fail "the handler was asked for: $(cat "$opened")"
echo "link opened: $(cat "$opened")"
sleep 0.5
[ "$(dialogs)" = "$dialog" ] || fail "the dialog closed when its link was opened"
# Back to OK, and press it.
xdotool key Tab
sleep 0.2
xdotool key Return
expect_failed_start OK

# Cancelling closes it too. Wine's task dialog ignores Escape, but closes a
# dialog that may be cancelled (and only such a one) on Alt+F4.
start_program
xdotool key alt+F4
expect_failed_start Alt+F4

# The profile folder is made before the runtime is looked for.
set -- "$WINEPREFIX"/drive_c/users/*/AppData/Local/com.velmora
[ -d "$1" ] || fail "no user-data folder under local app data"
echo "user-data folder: ${1#"$WINEPREFIX"/}"
