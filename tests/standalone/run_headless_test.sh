#!/usr/bin/env bash
# Ctrl+C on `scripts/run --headless` (SIGINT to the terminal's whole process
# group) quits the program the clean way, as anywhere else: status 0, the
# sound kept, no word of a lost display, and the virtual X server gone
# afterwards (the server took the SIGINT too and ended first: the program
# said its display was gone and exited with status 1). A copy of the script
# runs beside the built program, with the commands that install or build
# replaced by ones that do nothing.
#   run_headless_test.sh SCRIPTS_DIR PROGRAM
set -euo pipefail
scripts="$1"
program="$2"
work="$(mktemp -d)"
# The processes this test started, wherever their sessions: they have its HOME.
ours() {
  local f
  for f in /proc/[0-9]*/environ; do
    { tr '\0' '\n' < "$f"; } 2>/dev/null | grep -qx "HOME=$work/home" && basename "$(dirname "$f")"
  done
  return 0
}
cleanup() {
  local pid
  for pid in $(ours); do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/root/scripts" "$work/root/build/release/standalone" "$work/stubs" "$work/home"
cp "$scripts/run" "$scripts/deps.sh" "$work/root/scripts/"
ln -s "$program" "$work/root/build/release/standalone/lyrant"
printf '#!/bin/sh\nprintf "install ok installed"\n' > "$work/stubs/dpkg-query"
printf '#!/bin/sh\nexit 0\n' > "$work/stubs/cmake"
for tool in apt-get sudo; do
  printf '#!/bin/sh\necho "%s was called" >&2\nexit 1\n' "$tool" > "$work/stubs/$tool"
done
chmod +x "$work/stubs/"*

home="$work/home"
log="$home/.config/.logs/Orvane/Lyrant.log"
displays="${LYRANT_TEST_DISPLAYS:-200-259}"
# In a process group of its own, as a terminal runs a command: the group
# Ctrl+C reaches. With job control on, the job does not start with SIGINT
# ignored, as a background job of a script otherwise does.
set -m
env -u DISPLAY -u XAUTHORITY PATH="$work/stubs:$PATH" HOME="$home" XDG_CONFIG_HOME="$home/.config" \
  XDG_DATA_HOME="$home/.local/share" LYRANT_HEADLESS_DISPLAY_FROM="${displays%-*}" \
  bash "$work/root/scripts/run" --headless > "$work/out" 2>&1 &
session=$!
set +m

for _ in $(seq 1 600); do
  grep -q "Creating UI" "$log" 2>/dev/null && break
  kill -0 "$session" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q "Creating UI" "$log" 2>/dev/null; then
  echo "FAIL: the program did not start under scripts/run --headless:"
  cat "$work/out"
  exit 1
fi
sleep 2

# Ctrl+C: SIGINT to every process of the foreground process group.
kill -INT -- "-$session"
status=""
for _ in $(seq 1 600); do
  if ! kill -0 "$session" 2>/dev/null; then
    status=0
    wait "$session" || status=$?
    break
  fi
  sleep 0.1
done
out="$(cat "$work/out")"
echo "$out"
echo "status: ${status:-still running}"
if [ -z "$status" ]; then
  echo "FAIL: scripts/run --headless did not end within 60 s of Ctrl+C"
  exit 1
fi
sleep 1
left=""
for pid in $(ours); do left="$left $(tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null)"; done
fail=""
[ "$status" -eq 0 ] || fail="$fail; it ended with status $status, not 0"
case "$out" in *"is gone"*) fail="$fail; it said the X display was gone" ;; esac
grep -q "Last state saved" "$log" || fail="$fail; the sound was not kept"
[ -z "$left" ] || fail="$fail; left running:$left"
if [ -n "$fail" ]; then
  echo "FAIL: Ctrl+C on scripts/run --headless${fail}"
  exit 1
fi
echo "PASS"
