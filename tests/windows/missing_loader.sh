#!/bin/sh
# Velmora.exe started without the web view runtime's loader beside it, on a
# private X display under Wine: start-up fails at the web view with the
# loader's own line (no dialog: there is nothing to ask about a runtime),
# and the program ends with status 101.
#
# usage: missing_loader.sh WINE VELMORA_EXE WORKDIR
set -u

if [ "${1:-}" != "--on-desktop" ]; then
  if [ "$#" -ne 3 ]; then
    echo "usage: $0 WINE VELMORA_EXE WORKDIR" >&2
    exit 2
  fi
  here=$(cd "$(dirname "$0")" && pwd)
  # A copy alone in a folder of its own: the build tree's has the loader.
  rm -rf "$3/alone"
  mkdir -p "$3/alone" && cp "$2" "$3/alone/Velmora.exe" || exit 1
  exec "$here/on_wine_desktop.sh" "$1" "$3" "$0" --on-desktop "$3/alone/Velmora.exe" "$3"
fi
exe=$2
workdir=$3

timeout 60 "$WINE" "$exe" 2>"$workdir/stderr.txt"
status=$?
[ "$status" -eq 101 ] || { echo "FAIL: exit status $status, not 101" >&2; exit 1; }
line=$(cat "$workdir/stderr.txt")
case "$line" in
  "Failed to setup app: could not load the web view loader "*"WebView2Loader.dll: "*"(os error 126)") ;;
  *) echo "FAIL: standard error is not the loader's one line: $line" >&2; exit 1 ;;
esac
[ "$(wc -l < "$workdir/stderr.txt")" -eq 1 ] || { echo "FAIL: more than one line: $line" >&2; exit 1; }
echo "exit status 101; standard error: $line"
