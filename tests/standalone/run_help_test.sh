#!/usr/bin/env bash
# `scripts/run --help` prints its usage before anything else: with every
# command that installs or builds replaced by one that records its call, the
# help appears and none of them ran.
#   run_help_test.sh SCRIPTS_RUN
set -euo pipefail
run="$1"
stubs="$(mktemp -d)"
trap 'rm -rf "$stubs"' EXIT
for tool in apt-get sudo dpkg-query dpkg cmake ninja; do
  printf '#!/bin/sh\necho "%s was called" >> "%s/calls"\nexit 1\n' "$tool" "$stubs" > "$stubs/$tool"
  chmod +x "$stubs/$tool"
done
out="$(PATH="$stubs:$PATH" bash "$run" --help 2>&1)" || true
if [ -e "$stubs/calls" ]; then
  echo "FAIL: scripts/run --help installed or built first:"
  sort -u "$stubs/calls"
  exit 1
fi
case "$out" in
  *"Usage: scripts/run"*"--headless"*"--help"*) echo "$out"; echo "PASS" ;;
  *) echo "FAIL: no usage text:"; echo "$out"; exit 1 ;;
esac
