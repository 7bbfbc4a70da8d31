# Shared by the tests that run the real velmora binary against its hosted
# front end, served for real over HTTPS on port 443 inside a private user,
# mount and network namespace: there the front-end host name resolves to
# this machine and a test certificate authority is the one the system
# trusts, so the binary runs unchanged.
# Sourced; the caller has re-run itself under enter_private_namespace, set
# `tmp`, and kills `server_pid` when it ends.

# Re-runs the calling script ($0) in a namespace of its own, unless it is
# already in one.
enter_private_namespace() {
  if [[ "${VELMORA_FRONTEND_NAMESPACE:-}" != 1 ]]; then
    exec unshare --user --map-root-user --mount --net \
      env VELMORA_FRONTEND_NAMESPACE=1 "$0" "$@"
  fi
}

# Serves the hosted front end as host $1 with restart/profile_server.py
# (its arguments after the certificate and key: $2...); sets `server_pid`.
serve_frontend() {
  local host=$1
  shift
  # The private network: the loopback interface, with one address outside
  # 127/8 for the front-end host (the engine's resolver asks only for address
  # families the host has configured, and loopback addresses do not count).
  local address=10.213.0.1
  ip link set lo up && ip addr add "$address/32" dev lo || { echo "cannot set up the private network"; return 1; }
  printf '127.0.0.1 localhost\n%s %s\n' "$address" "$host" >"$tmp/hosts"
  mount --bind "$tmp/hosts" /etc/hosts || { echo "cannot replace /etc/hosts"; return 1; }

  # A certificate authority of this run, trusted in this namespace alone.
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=velmora test CA" \
    -keyout "$tmp/ca.key" -out "$tmp/ca.pem" 2>/dev/null &&
    openssl req -newkey rsa:2048 -nodes -subj "/CN=$host" -keyout "$tmp/server.key" \
      -out "$tmp/server.csr" 2>/dev/null &&
    printf 'subjectAltName=DNS:%s\nextendedKeyUsage=serverAuth\n' "$host" >"$tmp/ext" &&
    openssl x509 -req -in "$tmp/server.csr" -CA "$tmp/ca.pem" -CAkey "$tmp/ca.key" -CAcreateserial \
      -days 2 -extfile "$tmp/ext" -out "$tmp/server.pem" 2>/dev/null ||
    { echo "cannot make the test certificates"; return 1; }
  cp "$tmp/ca.pem" "$tmp/trusted.pem"
  mount --bind "$tmp/trusted.pem" /etc/ssl/certs/ca-certificates.crt ||
    { echo "cannot replace the trusted certificates"; return 1; }

  python3 "$(dirname "${BASH_SOURCE[0]}")/restart/profile_server.py" "$tmp/server.pem" "$tmp/server.key" "$@" \
    >"$tmp/server.out" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    grep -q ready "$tmp/server.out" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "the test server did not start:"
  cat "$tmp/server.out"
  return 1
}

# Waits up to 30 s for report number $1 of the page and prints it.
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
