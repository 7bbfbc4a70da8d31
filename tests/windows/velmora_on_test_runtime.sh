#!/bin/sh
# Velmora.exe, unchanged, beside the test runtime's WebView2Loader.dll,
# under Wine on a private X display: the window "Velmora" appears, no error
# dialog does, and the runtime is asked to navigate to the start URL after
# the scripts and filters are in. Then the session ends (log-off): the
# program closes its web view and ends with status 0. The runtime's record
# of calls is left in WORKDIR.
#
# usage: velmora_on_test_runtime.sh WINE VELMORA_EXE LOADER_DLL WORKDIR START_URL
set -u

if [ "${1:-}" != "--on-desktop" ]; then
  if [ "$#" -ne 5 ]; then
    echo "usage: $0 WINE VELMORA_EXE LOADER_DLL WORKDIR START_URL" >&2
    exit 2
  fi
  here=$(cd "$(dirname "$0")" && pwd)
  exec "$here/on_wine_desktop.sh" "$1" "$4" "$0" --on-desktop "$2" "$3" "$4" "$5"
fi
exe=$2
dll=$3
workdir=$4
start_url=$5

app="$workdir/app"
record="$workdir/runtime-calls.txt"
rm -rf "$app" "$record"
mkdir -p "$app"
cp "$exe" "$dll" "$app/" || exit 1
# The record file as the program under Wine names it (Z: is the root).
KESTREL_FAKE_WEBVIEW2_RECORD="Z:$(printf '%s' "$record" | tr '/' '\\')"
export KESTREL_FAKE_WEBVIEW2_RECORD

program=
fail() {
  echo "FAIL: $*" >&2
  [ -f "$record" ] && { echo "--- the runtime's record:" >&2; cut -c1-200 "$record" >&2; }
  [ -n "$program" ] && kill "$program" 2>/dev/null
  exit 1
}
wait_for() {
  tries=$(($1 * 5))
  shift
  while ! "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    kill -0 "$program" 2>/dev/null || return 1
    sleep 0.2
  done
}

tab=$(printf '\t')
navigated() { grep -q "^1${tab}WebView.Navigate${tab}" "$record" 2>/dev/null; }
windows_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null; }

"$WINE" "$app/$(basename "$exe")" 2>"$workdir/stderr.txt" &
program=$!
wait_for 60 navigated || fail "the runtime was never asked to navigate; standard error: $(cat "$workdir/stderr.txt")"
[ -n "$(windows_named Velmora)" ] || fail "no window titled Velmora"
[ -z "$(windows_named Error)" ] || fail "an error dialog is shown"

navigations=$(grep "^1${tab}WebView.Navigate${tab}" "$record" | cut -f3)
[ "$navigations" = "$start_url" ] || fail "navigated to '$navigations', not '$start_url'"
# Everything the first document needs is in before its navigation.
before=$(sed -n "1,/^1${tab}WebView.Navigate${tab}/p" "$record" | cut -f2)
for needed in WebView.AddScriptToExecuteOnDocumentCreated WebView.add_WebMessageReceived \
              WebView.add_WebResourceRequested Controller.put_Bounds; do
  printf '%s\n' "$before" | grep -qx "$needed" || fail "$needed came after the navigation, or never"
done
printf '%s\n' "$before" | grep -q "^WebView.AddWebResourceRequestedFilter" || fail "no filter before the navigation"

# What the system does at log-off: every top-level window is asked whether
# the session may end, then told that it ends.
"$WINE" wineboot --end-session >/dev/null 2>&1 || fail "wineboot could not end the session"
ended() { ! kill -0 "$program" 2>/dev/null; }
wait_for 20 ended || fail "Velmora still runs after the session ended"
wait "$program"
status=$?
[ "$status" -eq 0 ] || fail "ended with status $status at log-off; standard error: $(cat "$workdir/stderr.txt")"
grep -q "^1${tab}Controller.Close" "$record" || fail "the web view was not closed at log-off"
echo "Velmora navigated to $start_url on the test runtime and ended with the session"
exit 0
