# Shared by the shell tests that run the real velmora binary under X:
# waiting for its window and for its exit, and counting failures.
# Sourced; the caller sets `tmp` and reads `failures` at the end.

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

wait_for_window() {
  for _ in $(seq 300); do
    xwininfo -name Velmora >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# Records that program $1 (stderr in $2) showed no window, with what there
# is to know: is it still running, what did it print, which windows does
# the server have. Then stops it.
no_window() {
  fail "$3"
  if kill -0 "$1" 2>/dev/null; then echo "  the program is still running"; else echo "  the program has ended"; fi
  echo "  its stderr:"; sed 's/^/    /' "$2"
  echo "  top-level windows:"; xwininfo -root -children 2>&1 | sed 's/^/    /'
  kill -KILL "$1" 2>/dev/null
}

# Waits up to 30 s for $1 to end and sets $status to its exit status (not
# in a subshell: only this shell can wait for its children).
wait_status() {
  for _ in $(seq 300); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$1" 2>/dev/null; then
    kill -KILL "$1"
    wait "$1" 2>/dev/null
    status=timeout
    return
  fi
  wait "$1"
  status=$?
}
