#!/usr/bin/env bash
# scripts/qemu-run runs a command again only when it failed and its output
# holds qemu's own assertion, at most four more times, and says so; a failure
# without that message (or a pass with it) ends at the first run with the
# command's own status; each run is the same command with the same arguments.
# The "emulator" is a stand-in that answers from a table, one line per run:
# "STATUS STREAM" (STREAM: where it prints qemu's message: out, err, binary
# (on stdout among raw bytes), build (on stderr, as another build of qemu
# words it: its own source path and line), other (another assertion), own (an
# assertion of the program's own in a file of the same name) or none).
# Usage: qemu_run_test.sh SCRIPTS/qemu-run
set -u
run="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
abort='Bail out! ERROR:../../plugins/core.c:221:qemu_plugin_vcpu_init_hook: assertion failed: (success)'
other_build='Bail out! ERROR:/build/qemu-7.2+dfsg/plugins/core.c:230:qemu_plugin_vcpu_init_hook: assertion failed: (success)'
cat >"$work/emulator" <<STANDIN
#!/usr/bin/env bash
n=\$(( \$(cat "$work/count" 2>/dev/null || echo 0) + 1 )); echo "\$n" >"$work/count"
echo "\$*" >>"$work/calls"
read -r status stream < <(sed -n "\${n}p" "$work/plan")
echo "the program's own output, run \$n"
echo "the program's own errors, run \$n" >&2
case "\$stream" in
  out) echo "$abort" ;;
  err) echo "$abort" >&2 ;;
  binary) printf 'raw \\000\\377 bytes\\n'; echo "$abort" ;;
  build) echo "$other_build" >&2 ;;
  own) echo "**ERROR:src/plugins/core.c:221:load_plugins: assertion failed: (plugin)" >&2 ;;
  other) echo "Bail out! ERROR:../../tcg/tcg.c:1:tcg_gen_code: assertion failed: (x)" >&2 ;;
esac
exit "\$status"
STANDIN
chmod +x "$work/emulator"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# name | plan (runs, ";" between) | status | runs | stderr must hold | stderr must not hold
cases=(
  "a pass runs once|0 none|0|1|-|qemu-run:"
  "a failure of the program's own stands|1 none|1|1|-|qemu-run:"
  "a crash of the program's own keeps its status|134 none|134|1|-|qemu-run:"
  "the emulator's abort on stdout, then a pass|134 out;0 none|0|2|this run failed on the emulator's own assertion (ERROR:../../plugins/core.c:221:qemu_plugin_vcpu_init_hook: assertion failed), not the program's fault: running the same command again (run 2 of at most 5)|failed too"
  "the emulator's abort on stderr, then a pass|1 err;0 none|0|2|run 2 passed|failed too"
  "the emulator's abort among raw bytes, then a pass|134 binary;0 none|0|2|(ERROR:../../plugins/core.c:221:qemu_plugin_vcpu_init_hook: assertion failed), not the program's fault|failed too"
  "the emulator's abort as another build prints it, then a pass|134 build;0 none|0|2|(ERROR:/build/qemu-7.2+dfsg/plugins/core.c:230:qemu_plugin_vcpu_init_hook: assertion failed), not the program's fault|failed too"
  "the emulator's abort, then the program's own failure|134 err;1 none|1|2|run 2 failed too (exit status 1)|run 3"
  "the emulator's abort every time gives up after four more|134 out;134 err;134 out;134 out;134 out;0 none|134|5|run 5 failed too (exit status 134)|run 6"
  "the emulator's message in a run that passed|0 out|0|1|-|qemu-run:"
  "another assertion is not the one looked for|134 other|134|1|-|qemu-run:"
  "the program's own assertion in a plugins/core.c is not the emulator's|134 own|134|1|-|qemu-run:"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name plan want runs must mustnot <<<"$row"
  rm -f "$work/count" "$work/calls"
  tr ';' '\n' <<<"$plan" >"$work/plan"
  "$run" "$work/emulator" -L / "program with spaces" --gtest_filter=A.B >"$work/stdout" 2>"$work/stderr"
  status=$?
  [ "$status" -eq "$want" ] || fail "$name: exit status $status, not $want"
  [ "$(cat "$work/count")" -eq "$runs" ] || fail "$name: $(cat "$work/count") runs, not $runs"
  [ "$(sort -u "$work/calls" | wc -l)" -eq 1 ] && [ "$(head -n 1 "$work/calls")" = "-L / program with spaces --gtest_filter=A.B" ] ||
    fail "$name: not the same command each run: $(cat "$work/calls")"
  [ "$(grep -c "^the program's own output, run" "$work/stdout")" -eq "$runs" ] || fail "$name: the runs' stdout did not pass through"
  [ "$(grep -c "^the program's own errors, run" "$work/stderr")" -eq "$runs" ] || fail "$name: the runs' stderr did not pass through"
  if [ "$must" != "-" ] && ! grep -qF -- "$must" "$work/stderr"; then fail "$name: stderr lacks '$must': $(cat "$work/stderr")"; fi
  if [ "$mustnot" != "-" ] && grep -qF -- "$mustnot" "$work/stderr"; then fail "$name: stderr holds '$mustnot'"; fi
done

# The number of reruns can be set; 0 turns them off.
rm -f "$work/count" "$work/calls"
printf '134 out\n0 none\n' >"$work/plan"
LYRANT_EMULATOR_RERUNS=0 "$run" "$work/emulator" p >/dev/null 2>&1
status=$?
[ "$status" -eq 134 ] && [ "$(cat "$work/count")" -eq 1 ] || fail "LYRANT_EMULATOR_RERUNS=0: status $status, $(cat "$work/count") runs"

if [ "$failures" -ne 0 ]; then echo "$failures failed"; exit 1; fi
echo "qemu-run: all cases passed"
