#!/usr/bin/env bash
# The set-up's package commands wait while another package manager run holds
# its lock (a fresh machine's daily upgrade at boot), within a bound, and fail
# at once on any other error; a bound that is not a whole number of seconds is
# refused before anything runs. apt-get, debconf-set-selections, dpkg-query
# (nothing is installed) and sudo are stand-ins on PATH; each apt-get and
# debconf-set-selections call is counted.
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
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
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
  "a bound of 0 gives up at the first try|always||0|100|still holds its lock after 0 s|Waiting for|5"
  "a bound with leading zeros|2||060|0|(up to 60 s)|not a number|30"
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

# A bound that is not a whole number of seconds is refused before any package
# command runs (bash's test failed on it at every try and the wait had no end).
for bound in abc 1e3 "30 s" 99999999999999999999 -5; do
  reset
  status=0
  err=$(LOCKED_TRIES=2 LYRANT_PACKAGE_LOCK_WAIT="$bound" lyrant_install_packages "$absent" 2>&1 >/dev/null) ||
    status=$?
  [ "$status" = 2 ] || fail "bound \"$bound\": status $status, expected 2; stderr: $err"
  grep -qF "LYRANT_PACKAGE_LOCK_WAIT=\"$bound\" is not a number of seconds. It takes a whole number from 0 to 999999999" \
    <<<"$err" || fail "bound \"$bound\": stderr does not name the setting and what it takes: $err"
  ! grep -q "integer expression" <<<"$err" || fail "bound \"$bound\": bash's own error: $err"
  [ ! -e "$COUNT" ] || fail "bound \"$bound\": a package command ran ($(cat "$COUNT") calls)"
done

# The set-up's answer to jackd2's question goes through the same wait, and
# the same input is handed to every try.
reset
status=0
LOCKED_TRIES=1 lyrant_install_packages jackd2 2>/dev/null >/dev/null || status=$?
[ "$status" = 0 ] || fail "jackd2 with debconf locked once: status $status"
[ "$(head -n 1 "$CALLS" 2>/dev/null)" = "jackd2 jackd/tweak_rt_limits boolean false" ] ||
  fail "debconf stand-in got \"$(cat "$CALLS" 2>/dev/null)\" after its lock came free"

if [ "$failures" -ne 0 ]; then echo "$failures failed"; exit 1; fi
echo "package lock: all cases passed"
