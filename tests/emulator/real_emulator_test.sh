#!/usr/bin/env bash
# scripts/qemu-run in front of the real emulator: a program whose forked
# child starts a thread while the parent's second thread runs, which qemu
# 7.2 aborts on its own assertion. A run that qemu aborts the first time only
# passes on the rerun and says so; one it aborts every time fails after five
# runs. Skipped (77) when this emulator does not abort that program.
# Usage: real_emulator_test.sh QEMU-RUN PROGRAM EMULATOR [ARGS]
set -u
run="$1" program="$2"
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$@" "$program" >"$work/out" 2>&1
status=$?
if [ "$status" -eq 0 ] || ! grep -aq "qemu_plugin_vcpu_init_hook: assertion failed" "$work/out"; then
  echo "this emulator does not abort the program (status $status): nothing to check"
  cat "$work/out"
  exit 77
fi

# Aborted by the emulator the first time only.
"$run" "$@" "$program" "$work/marker" >"$work/out" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "aborted once: status $status"
grep -q "qemu-run: this run failed on the emulator's own assertion" "$work/out" || fail "aborted once: no word of the rerun"
grep -q "qemu-run: run 2 passed" "$work/out" || fail "aborted once: run 2 not reported"
[ "$(grep -c "^the child ended well" "$work/out")" -eq 1 ] || fail "aborted once: the second run's output is missing"

# Aborted every time: five runs, then its failure stands.
"$run" "$@" "$program" >"$work/out" 2>&1
status=$?
[ "$status" -ne 0 ] || fail "aborted every time: it passed"
[ "$(grep -c "qemu-run: this run failed on the emulator's own assertion" "$work/out")" -eq 4 ] ||
  fail "aborted every time: not four reruns"
grep -q "qemu-run: run 5 failed too" "$work/out" || fail "aborted every time: the last run's failure not reported"

if [ "$failures" -ne 0 ]; then cat "$work/out"; echo "$failures failed"; exit 1; fi
echo "qemu-run under the real emulator: all cases passed"
