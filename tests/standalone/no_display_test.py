#!/usr/bin/env python3
"""The program without an X display: it says so on stderr (and how to run it
without a screen) and exits with status 1 before it makes anything, for an
unset DISPLAY and for one that names no server.

  no_display_test.py --program P [--emulator="CMD ARGS"]
"""
import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--emulator", default="")
    args = parser.parse_args()
    emulator = shlex.split(args.emulator)

    # The framework falls back to ":0" when DISPLAY is unset; where a server
    # runs there, that case says nothing.
    cases = [("DISPLAY names no server", ":4987")]
    if not os.path.exists("/tmp/.X11-unix/X0"):
        cases.append(("DISPLAY is not set", None))
    failures = []
    for what, display in cases:
        home = tempfile.mkdtemp(prefix="lyrant-nodisplay-")
        try:
            env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                       XDG_DATA_HOME=os.path.join(home, ".local", "share"))
            env.pop("DISPLAY", None)
            if display is not None:
                env["DISPLAY"] = display
            try:
                r = subprocess.run(emulator + [args.program], env=env, capture_output=True, text=True, timeout=60)
            except subprocess.TimeoutExpired:
                failures.append("%s: the program did not end within 60 s" % what)
                continue
            print("%s: status %d, stderr: %s" % (what, r.returncode, r.stderr.strip()))
            if r.returncode != 1:
                failures.append("%s: status %d, not 1" % (what, r.returncode))
            if "cannot open the X display" not in r.stderr or "xvfb-run" not in r.stderr:
                failures.append("%s: stderr does not say that no display could be opened and how to run "
                                "without one" % what)
            made = [os.path.join(d, f) for d, _, files in os.walk(home) for f in files]
            if made:
                failures.append("%s: files were made before the display check: %s" % (what, made))
        finally:
            shutil.rmtree(home, ignore_errors=True)
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
