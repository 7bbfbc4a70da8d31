#!/usr/bin/env bash
# The real velmora binary keeps its web profile across restarts: its hosted
# start page writes a persistent cookie, localStorage and IndexedDB; the
# window is closed (then, in a later round, the process gets SIGTERM); the
# next start reads all three back. Each round the page also calls the
# command bridge: greet answers, a local-only command is refused.
#
# The hosted front end is served for real, over HTTPS on port 443, inside a
# private user, mount and network namespace: there the front-end host name
# resolves to the loopback address and a test certificate authority is the
# one the system trusts. The binary runs unchanged.
#   velmora_restart.sh VELMORA X11_CLOSE_WINDOW FRONTEND_HOST
set -u
velmora=$1
close_window=$2
host=$3
here=$(cd "$(dirname "$0")" && pwd)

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

: >"$tmp/reports"
serve_frontend "$host" "$tmp/token" "$tmp/reports" || exit 1

bridge='"bridge":{"greeting":"Hello, restart! You'"'"'ve been greeted from C++!","refused":true}'
none='{"read":{"cookie":null,"localStorage":null,"indexedDB":null},"wrote":'
found() {
  printf '{"read":{"cookie":"%s","localStorage":"%s","indexedDB":"%s"},"wrote":"%s",%s}' "$1" "$1" "$1" "$2" "$bridge"
}

# Round n: start with token $2, expect report $3, end the program by $4.
round() {
  local n=$1 token=$2 expected=$3 ending=$4
  echo "$token" >"$tmp/token"
  "$velmora" 2>"$tmp/stderr$n" &
  local pid=$!
  if ! wait_for_window; then
    no_window "$pid" "$tmp/stderr$n" "round $n: no window named Velmora appeared"
    return
  fi
  expect_report "$n" "$expected" "round $n"
  case "$ending" in
    close) "$close_window" Velmora || fail "round $n: could not close the window" ;;
    term) kill -TERM "$pid" ;;
  esac
  wait_status "$pid"
  [[ "$status" == 0 ]] || fail "round $n: status after $ending: $status"
}

round 1 first "$none\"first\",$bridge}" close
round 2 second "$(found first second)" term
round 3 third "$(found second third)" close

if ((failures > 0)); then
  echo "velmora restart: $failures failure(s)"
  for n in 1 2 3; do [[ -s "$tmp/stderr$n" ]] && { echo "stderr of round $n:"; sed 's/^/    /' "$tmp/stderr$n"; }; done
  exit 1
fi
echo "velmora restart: the profile survived closing the window and SIGTERM"
