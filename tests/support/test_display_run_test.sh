#!/bin/bash
# tests/support/test-display-run, which gives each test that needs an X server
# one of its own on a free display of the tests' range:
# - LYRANT_TEST_DISPLAYS that is not a range is refused, the command not run;
# - through a stand-in xvfb-run: a display whose lock file names a running
#   process is passed over, a stale lock file is not; a display another
#   server took first is passed over for the next; while every display is
#   busy it waits; any other failure ends it at once with Xvfb's words; the
#   command's status and the server's arguments go through;
# - through the real xvfb-run: six commands at once on two displays of the
#   range each get a server of their own;
# - every test of BUILD_DIR that starts xvfb-run does it through the wrapper.
#
#   test_display_run_test.sh WRAPPER XVFB_RUN BUILD_DIR
set -u
wrapper=$1
xvfb_run=$2
build=$3

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
locks=()
cleanup() {
  rm -rf "$work"
  for l in "${locks[@]}"; do rm -f "$l"; done
}
trap cleanup EXIT

run() { # out-prefix, wrapper arguments...: runs the wrapper (30 s at most), keeps its output and status
  local out=$1
  shift
  timeout 30 bash "$wrapper" "$@" > "$work/$out.out" 2> "$work/$out.err"
  echo $? > "$work/$out.status"
}

# ---- settings that are not a range
for range in abc 10 20-10 1-2-3 "1 -2" -5 123456-123457; do
  LYRANT_TEST_DISPLAYS="$range" run bad "$xvfb_run" sh -c 'echo ran'
  [ "$(cat "$work/bad.status")" = 2 ] || fail "LYRANT_TEST_DISPLAYS=\"$range\": status $(cat "$work/bad.status"), not 2"
  grep -q "LYRANT_TEST_DISPLAYS is \"$range\"" "$work/bad.err" ||
    fail "LYRANT_TEST_DISPLAYS=\"$range\": the message does not name the setting: $(cat "$work/bad.err")"
  [ ! -s "$work/bad.out" ] || fail "LYRANT_TEST_DISPLAYS=\"$range\": the command ran"
done

# ---- a stand-in xvfb-run: logs each display asked for, with the server's
# arguments; with $work/race present, the first display asked for answers as
# Xvfb does when another server took it first (the words in that file); with
# $work/broken present it fails as an Xvfb that cannot start at all.
# Otherwise it runs the command on that display.
cat > "$work/xvfb-run" <<'EOF'
#!/bin/bash
work=$(dirname "$0")
n="" errors=/dev/null args=""
while [ $# -gt 0 ]; do
  case "$1" in
    -n) n=$2; shift 2 ;;
    -e) errors=$2; shift 2 ;;
    -s) args=$2; shift 2 ;;
    *) break ;;
  esac
done
echo "$n $args" >> "$work/asked"
if [ -e "$work/broken" ]; then
  echo "Xvfb: error while loading shared libraries" >> "$errors"
  echo "xvfb-run: error: Xvfb failed to start" >&2
  exit 1
fi
if [ -e "$work/race" ] && [ "$(wc -l < "$work/asked")" = 1 ]; then
  cat "$work/race" >> "$errors"
  echo "xvfb-run: error: Xvfb failed to start" >&2
  exit 1
fi
DISPLAY=":$n" "$@"
EOF
chmod +x "$work/xvfb-run"

# Display numbers of the stand-in cases: no X server starts on them.
a=64990
b=64991
lock() { # display, pid
  printf '%10d\n' "$2" > "/tmp/.X$1-lock"
  locks+=("/tmp/.X$1-lock")
}
asked() { tr '\n' ',' < "$work/asked" 2>/dev/null; }
standin() { # name, range, expected display, a display:args asked for, wrapper arguments after xvfb-run...
  local name=$1 range=$2 display=$3 want=$4
  shift 4
  rm -f "$work/asked"
  LYRANT_TEST_DISPLAYS="$range" run standin "$work/xvfb-run" "$@"
  local status
  status=$(cat "$work/standin.status")
  [ "$status" = 0 ] || fail "$name: status $status: $(cat "$work/standin.err")"
  [ "$(cat "$work/standin.out")" = "$display" ] || fail "$name: ran on \"$(cat "$work/standin.out")\", not $display"
  case ",$(asked)" in
    *",$want,"*) ;;
    *) fail "$name: asked for $(asked) (wanted $want at the end)" ;;
  esac
}
show='echo "$DISPLAY"'

# A display held by a running process is passed over, never tried.
lock $a $$
standin "busy display" $a-$b ":$b" "$b " sh -c "$show"
grep -q "^$a " "$work/asked" && fail "busy display: the display held by a running process was tried"
rm -f "/tmp/.X$a-lock"

# A stale lock file (its process has ended) does not make the display busy.
sh -c 'exit 0' &
dead=$!
wait $dead
lock $a $dead
standin "stale lock file" $a-$a ":$a" "$a " sh -c "$show"
rm -f "/tmp/.X$a-lock"

# A display another server took first: the other one.
for said in "Server is already active for display" "_XSERVTransMakeAllCOTSServerListeners: server already running"; do
  echo "$said" > "$work/race"
  rm -f "$work/asked"
  LYRANT_TEST_DISPLAYS=$a-$b run race "$work/xvfb-run" sh -c "$show"
  lost=$(head -n 1 "$work/asked" | cut -d' ' -f1)
  other=$((lost == a ? b : a))
  [ "$(cat "$work/race.status")" = 0 ] || fail "lost race ($said): status $(cat "$work/race.status")"
  [ "$(cat "$work/race.out")" = ":$other" ] || fail "lost race ($said): ran on \"$(cat "$work/race.out")\", not :$other"
done
rm -f "$work/race"

# The server's arguments reach xvfb-run, and the command's status comes back.
rm -f "$work/asked"
LYRANT_TEST_DISPLAYS=$a-$a run args "$work/xvfb-run" -s "-screen 0 1600x1000x24 -noreset" sh -c 'exit 7'
[ "$(cat "$work/args.status")" = 7 ] || fail "the command's status 7 came back as $(cat "$work/args.status")"
[ "$(asked)" = "$a -screen 0 1600x1000x24 -noreset," ] || fail "the server's arguments: asked $(asked)"

# Every display busy: it waits until one comes free.
sleep 2 &
holder=$!
lock $a $holder
standin "every display busy" $a-$a ":$a" "$a " sh -c "$show"
grep -q "busy; waiting" "$work/standin.err" || fail "every display busy: it did not say that it waits"
wait $holder
rm -f "/tmp/.X$a-lock"

# Any other failure ends it at once, with what Xvfb said.
touch "$work/broken"
rm -f "$work/asked"
LYRANT_TEST_DISPLAYS=$a-$b run broken "$work/xvfb-run" sh -c 'echo ran'
[ "$(cat "$work/broken.status")" = 1 ] || fail "Xvfb that cannot start: status $(cat "$work/broken.status"), not 1"
grep -q "error while loading shared libraries" "$work/broken.err" ||
  fail "Xvfb that cannot start: its words are not shown: $(cat "$work/broken.err")"
[ "$(wc -l < "$work/asked")" = 1 ] || fail "Xvfb that cannot start: tried $(asked)"
[ ! -s "$work/broken.out" ] || fail "Xvfb that cannot start: the command ran"
rm -f "$work/broken"

# ---- the real xvfb-run: six at once on two displays of the tests' range.
range=${LYRANT_TEST_DISPLAYS:-200-259}
first=${range%-*}
last=${range#*-}
second=$((first + 1 <= last ? first + 1 : first))
pids=()
for i in 1 2 3 4 5 6; do
  LYRANT_TEST_DISPLAYS="$first-$second" bash "$wrapper" "$xvfb_run" \
    sh -c 'xdpyinfo > /dev/null && echo "$DISPLAY" && sleep 0.5' > "$work/real$i.out" 2> "$work/real$i.err" &
  pids+=($!)
done
for i in 1 2 3 4 5 6; do
  wait "${pids[$((i - 1))]}"
  status=$?
  shown=$(cat "$work/real$i.out")
  [ "$status" = 0 ] || fail "real run $i: status $status: $(cat "$work/real$i.err")"
  [ "$shown" = ":$first" ] || [ "$shown" = ":$second" ] || fail "real run $i: ran on \"$shown\", not :$first or :$second"
done

# ---- no test of the build starts xvfb-run but through the wrapper (read
# from the test files: a ctest run here would write over the running one's
# log).
if [ -f "$build/CTestTestfile.cmake" ]; then
  bypass=$(find "$build" -name CTestTestfile.cmake -exec grep -h '^ *add_test' {} + | grep 'xvfb-run' |
           grep -v "test-display-run\" \"$xvfb_run\"")
  [ -z "$bypass" ] || fail "tests that start xvfb-run themselves: $bypass"
else
  fail "no CTestTestfile.cmake in $build"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "test-display-run: all cases pass"
