#!/usr/bin/env bash
# The real velmora binary as a Wayland client (run under weston-run.sh):
# its hosted start page comes up on screen at 1280 x 720 and greet answers
# it; SIGTERM then ends the program with status 0. The front end is served
# as in velmora_restart.sh, with a page that reports what it sees.
#   velmora_wayland_smoke.sh VELMORA FRONTEND_HOST
set -u
velmora=$1
host=$2
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/hosted_frontend.sh"
enter_private_namespace "$@"

tmp=$(mktemp -d)
server_pid=
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
export XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache"
. "$here/velmora_common.sh"

[[ -n "${WAYLAND_DISPLAY:-}" && -z "${DISPLAY:-}" ]] || { echo "not under weston-run.sh"; exit 1; }
: >"$tmp/reports" && : >"$tmp/token"
serve_frontend "$host" "$tmp/token" "$tmp/reports" "$here/wayland/probe_page.html" || exit 1

"$velmora" 2>"$tmp/stderr" &
pid=$!
expect_report 1 '{"visibility":"visible","size":[1280,720],"greeting":"Hello, Wayland! You'"'"'ve been greeted from C++!"}' \
  "start page"
kill -TERM "$pid"
wait_status "$pid"
[[ "$status" == 0 ]] || fail "status after SIGTERM: $status"

if ((failures > 0)); then
  echo "velmora wayland smoke: $failures failure(s)"
  echo "stderr:"; grep -v -e 'Gdk-CRITICAL' -e '^$' "$tmp/stderr" | sed 's/^/    /'
  exit 1
fi
echo "velmora wayland smoke: all checks passed"
