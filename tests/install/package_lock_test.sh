#!/usr/bin/env bash
# The set-up's package commands wait while another package manager run holds
# its lock (a fresh machine's daily upgrade at boot), within a bound, and fail
# at once on any other error. apt-get, debconf-set-selections and sudo are
# stand-ins on PATH; each apt-get call is counted.
# Usage: package_lock_test.sh SCRIPTS/deps.sh
set -u
deps="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
# apt-get: fails with apt's lock message while the count is below LOCKED_TRIES
# (LOCKED_TRIES=always: every time), then answers as OTHER_ERROR says.
cat >"$work/bin/apt-get" <<'STANDIN'
#!/usr/bin/env bash
n=$(( $(cat "$COUNT" 2>/dev/null || echo 0) + 1 )); echo "$n" >"$COUNT"
echo "$*" >>"$CALLS"
if [ "$1" = "update" ]; then exit 0; fi
if [ "$LOCKED_TRIES" = always ] || [ "$n" -le "$LOCKED_TRIES" ]; then
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
  echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
  exit 100
fi
if [ -n "${OTHER_ERROR:-}" ]; then echo "E: $OTHER_ERROR" >&2; exit 100; fi
echo "installed: $*"
STANDIN
cat >"$work/bin/debconf-set-selections" <<'STANDIN'
#!/usr/bin/env bash
n=$(( $(cat "$COUNT" 2>/dev/null || echo 0) + 1 )); echo "$n" >"$COUNT"
if [ "$n" -le "$LOCKED_TRIES" ]; then
  echo 'debconf: DbDriver "config": /var/cache/debconf/config.dat is locked by another user: Resource temporarily unavailable' >&2
  exit 1
fi
cat >>"$CALLS"
STANDIN
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*
export PATH="$work/bin:$PATH" COUNT="$work/count" CALLS="$work/calls" LYRANT_PACKAGE_LOCK_POLL=1
# shellcheck source=/dev/null
source "$deps"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
reset() { rm -f "$COUNT" "$CALLS"; }
absent=lyrant-test-package-that-is-not-installed

# name | LOCKED_TRIES | OTHER_ERROR | bound | status | stderr must hold | stderr must not hold | most seconds
cases=(
  "lock held for two tries, then free|2||60|0|Waiting for another package manager run to finish (up to 60 s): Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242|Unable to acquire|30"
  "lock never freed within the bound|always||3|100|still holds its lock after 3 s|-|30"
  "another error fails at once|0|Unable to locate package $absent|60|100|Unable to locate package|Waiting for|5"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name locked other bound want must mustnot most <<<"$row"
  reset
  start=$SECONDS
  status=0
  err=$(LOCKED_TRIES="$locked" OTHER_ERROR="$other" LYRANT_PACKAGE_LOCK_WAIT="$bound" \
        lyrant_install_packages "$absent" 2>&1 >/dev/null) || status=$?
  took=$((SECONDS - start))
  [ "$status" = "$want" ] || fail "$name: status $status, expected $want; stderr: $err"
  grep -qF -- "$must" <<<"$err" || fail "$name: stderr lacks \"$must\": $err"
  [ "$mustnot" = "-" ] || ! grep -qF -- "$mustnot" <<<"$err" || fail "$name: stderr holds \"$mustnot\": $err"
  [ "$(grep -c 'Waiting for another' <<<"$err")" -le 1 ] || fail "$name: the wait was announced more than once"
  [ "$took" -le "$most" ] || fail "$name: took $took s"
done
reset
LOCKED_TRIES=2 lyrant_install_packages "$absent" >/dev/null 2>&1
grep -q "install -y -qq --no-install-recommends $absent" "$CALLS" || fail "the install was not tried again with the same arguments"

# A command fed on standard input gets the same input at every try.
reset
status=0
LOCKED_TRIES=1 lyrant_package_command --input "jackd2 jackd/tweak_rt_limits boolean false" \
  debconf-set-selections 2>/dev/null || status=$?
[ "$status" = 0 ] || fail "debconf stand-in: status $status"
[ "$(cat "$CALLS" 2>/dev/null)" = "jackd2 jackd/tweak_rt_limits boolean false" ] ||
  fail "debconf stand-in got \"$(cat "$CALLS" 2>/dev/null)\" after the lock came free"

if [ "$failures" -ne 0 ]; then echo "$failures failed"; exit 1; fi
echo "package lock: all cases passed"
