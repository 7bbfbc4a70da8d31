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

if [[ "${VELMORA_RESTART_NAMESPACE:-}" != 1 ]]; then
  exec unshare --user --map-root-user --mount --net \
    env VELMORA_RESTART_NAMESPACE=1 "$0" "$@"
fi

tmp=$(mktemp -d)
server_pid=
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
export XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache"
. "$here/velmora_common.sh"

# The private network: the loopback interface, with one address outside
# 127/8 for the front-end host (the engine's resolver asks only for address
# families the host has configured, and loopback addresses do not count).
address=10.213.0.1
ip link set lo up && ip addr add "$address/32" dev lo || { echo "cannot set up the private network"; exit 1; }
printf '127.0.0.1 localhost\n%s %s\n' "$address" "$host" >"$tmp/hosts"
mount --bind "$tmp/hosts" /etc/hosts || { echo "cannot replace /etc/hosts"; exit 1; }

# A certificate authority of this run, trusted in this namespace alone.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=velmora test CA" \
  -keyout "$tmp/ca.key" -out "$tmp/ca.pem" 2>/dev/null &&
  openssl req -newkey rsa:2048 -nodes -subj "/CN=$host" -keyout "$tmp/server.key" \
    -out "$tmp/server.csr" 2>/dev/null &&
  printf 'subjectAltName=DNS:%s\nextendedKeyUsage=serverAuth\n' "$host" >"$tmp/ext" &&
  openssl x509 -req -in "$tmp/server.csr" -CA "$tmp/ca.pem" -CAkey "$tmp/ca.key" -CAcreateserial \
    -days 2 -extfile "$tmp/ext" -out "$tmp/server.pem" 2>/dev/null ||
  { echo "cannot make the test certificates"; exit 1; }
cp "$tmp/ca.pem" "$tmp/trusted.pem"
mount --bind "$tmp/trusted.pem" /etc/ssl/certs/ca-certificates.crt ||
  { echo "cannot replace the trusted certificates"; exit 1; }

: >"$tmp/reports"
python3 "$here/restart/profile_server.py" "$tmp/server.pem" "$tmp/server.key" "$tmp/token" "$tmp/reports" \
  >"$tmp/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  grep -q ready "$tmp/server.out" 2>/dev/null && break
  sleep 0.1
done
grep -q ready "$tmp/server.out" || { echo "the test server did not start:"; cat "$tmp/server.out"; exit 1; }

# Waits up to 30 s for the page's report number $1 and prints it.
wait_report() {
  for _ in $(seq 300); do
    if (($(wc -l <"$tmp/reports") >= $1)); then
      sed -n "${1}p" "$tmp/reports"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

expect_report() {  # number, expected JSON line, what
  local got
  if ! got=$(wait_report "$1"); then
    fail "$3: the page sent no report"
  elif [[ "$got" != "$2" ]]; then
    fail "$3: the page reported $got, expected $2"
  fi
}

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
