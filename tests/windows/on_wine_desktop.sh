#!/bin/sh
# Runs a command on a private X display with a fresh Wine prefix of its own,
# for tests that need a desktop (real windows, dialogs). A prefix's Wine
# server keeps the display it was started with, so sharing one with tests
# that ran without a display would leave windows nowhere to go.
#
# usage: on_wine_desktop.sh WINE WORKDIR COMMAND [ARGS...]
# The command runs with WINE, WINEPREFIX, WINEDEBUG and DISPLAY set; the
# prefix is made under WORKDIR and removed afterwards.
set -u

if [ "$#" -lt 3 ]; then
  echo "usage: $0 WINE WORKDIR COMMAND [ARGS...]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${KESTREL_ON_WINE_DESKTOP:-}" ]; then
  for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$0: needs $tool" >&2; exit 1; }
  done
  KESTREL_ON_WINE_DESKTOP=1 exec "$here/../e2e/xvfb-run.sh" "$0" "$@"
fi

WINE=$1
workdir=$2
shift 2
mkdir -p "$workdir" || exit 1
WINEPREFIX=$(mktemp -d "$workdir/wineprefix.XXXXXX") || exit 1
WINEDEBUG=-all
# No prompts to install the browser engine or the .NET runtime of Wine.
WINEDLLOVERRIDES="mscoree,mshtml="
export WINE WINEPREFIX WINEDEBUG WINEDLLOVERRIDES

wineserver="$(dirname "$WINE")/wineserver"
[ -x "$wineserver" ] || wineserver=wineserver
cleanup() {
  # Before the display goes: the server and its programs still use it.
  "$wineserver" -k 2>/dev/null
  "$wineserver" -w 2>/dev/null
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# Made before the command, so Wine's first-run messages stay out of its output.
"$WINE" wineboot --init >/dev/null 2>&1
# There is no window manager: Wine places windows itself instead of waiting
# (two seconds for each window it hides) for a manager that never answers.
"$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1

# In the background, so that a termination (a test timeout) ends the run
# and its clean-up at once.
"$@" &
wait $!
