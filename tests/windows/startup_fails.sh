#!/bin/sh
# Velmora.exe whose start-up fails at the web view, on a private X display
# under Wine: no dialog, one line on standard error matching PATTERN (a
# shell glob), and exit status 101. The program runs alone in a folder of
# its own, beside LOADER_DLL if one is given; VAR=VALUE arguments go into
# its environment.
#
# usage: startup_fails.sh WINE VELMORA_EXE WORKDIR PATTERN [LOADER_DLL [VAR=VALUE...]]
set -u

if [ "${1:-}" != "--on-desktop" ]; then
  if [ "$#" -lt 4 ]; then
    echo "usage: $0 WINE VELMORA_EXE WORKDIR PATTERN [LOADER_DLL [VAR=VALUE...]]" >&2
    exit 2
  fi
  here=$(cd "$(dirname "$0")" && pwd)
  wine=$1 exe=$2 workdir=$3 pattern=$4
  shift 4
  # A copy alone: the build tree's has the real loader beside it.
  rm -rf "$workdir/alone"
  mkdir -p "$workdir/alone" && cp "$exe" "$workdir/alone/Velmora.exe" || exit 1
  if [ "$#" -gt 0 ]; then
    cp "$1" "$workdir/alone/" || exit 1
    shift
  fi
  exec "$here/on_wine_desktop.sh" "$wine" "$workdir" "$0" --on-desktop "$workdir/alone/Velmora.exe" "$workdir" \
    "$pattern" "$@"
fi
exe=$2
workdir=$3
pattern=$4
shift 4

env "$@" timeout 60 "$WINE" "$exe" 2>"$workdir/stderr.txt"
status=$?
[ "$status" -eq 101 ] || { echo "FAIL: exit status $status, not 101: $(cat "$workdir/stderr.txt")" >&2; exit 1; }
line=$(cat "$workdir/stderr.txt")
# shellcheck disable=SC2254 # the pattern is a glob on purpose
case "$line" in
  $pattern) ;;
  *) echo "FAIL: standard error is not the expected line: $line" >&2; exit 1 ;;
esac
[ "$(wc -l < "$workdir/stderr.txt")" -eq 1 ] || { echo "FAIL: more than one line: $line" >&2; exit 1; }
echo "exit status 101; standard error: $line"
