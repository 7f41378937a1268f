#!/usr/bin/env python3
"""What one run of the standalone program meets from another, on an X server
of the test's own with a window manager (openbox), run as a user without root
rights (nobody) when the test runs as root:

- a second start while the program runs brings the running window to the
  front (it was minimised) and ends with status 0, saying why on stderr and
  in the log; the running program goes on and alone keeps its sound (two used
  to run side by side, and the last to quit silently replaced the other's
  sound);
- a second start while the lock holder does not answer shows an alert that
  says why, and ends with status 1 once it is answered;
- a second start while the running program is stopped (SIGSTOP) shows that
  alert centred and framed, and ends by itself with status 0 once the program
  runs again and brings its window to the front (the alert used to stay up
  behind that window, the second start waiting for a click);
- the window opens where the last run left it, start after start (it crept
  down by the title bar at every start), and a place stored near the screen's
  bottom gives a window wholly inside the screen, frame and footer included;
- a place whose framed window touches the screen's bottom or right edge comes
  back exactly, and one a few pixels past it comes back touching it; the
  stored place stays the one given;
- under load (a CPU hog on the program's core, openbox stopped for a while
  each time it has taken a window into its frame), a start keeps no place
  the user did not give, also when it is quit while openbox is still framing
  the window, and the window settles where it was placed (the place read
  while openbox was half-way, the screen's corner, was written, and the
  window opened there);
- a move once the window has been placed is kept; one that comes right
  after openbox framed the window (as a window manager's second placement
  step) is not;
- minimised and restored (by openbox, by a second start), and zoomed beyond
  the screen then back to its default size, the window comes back where the
  user put it and no place the user did not give is stored;
- a start after the running program was killed (SIGKILL) runs as usual;
- the temporary file that a SIGKILL during the quit's write of a 31 MB kept
  sound left behind is gone after the next start, and so is one in a presets
  folder, but not one that another process holds (they used to pile up).

  between_runs_test.py --program P --xtool T --renders DIR [--emulator="CMD ARGS"] [--only STEP,...]
"""
import argparse
import fcntl
import os
import pwd
import queue
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_test import (BASE_W, PrivateXServer, fail, frame_extents, menu_open, patience,  # noqa: E402
                          read_state, set_setting, settings_values, wait_until, write_state, xdotool)

WINDOW = "Lyrant"


class User:
    """The user the programs run as: nobody when the test runs as root."""

    def __init__(self):
        self.prefix, self.uid, self.gid = [], os.getuid(), os.getgid()
        if os.geteuid() == 0 and shutil.which("setpriv"):
            try:
                entry = pwd.getpwnam("nobody")
            except KeyError:
                return
            self.uid, self.gid = entry.pw_uid, entry.pw_gid
            self.prefix = ["setpriv", "--reuid=%d" % self.uid, "--regid=%d" % self.gid, "--clear-groups"]

    def home(self):
        home = tempfile.mkdtemp(prefix="lyrant-between-runs-")
        os.chown(home, self.uid, self.gid)
        return home


class Run:
    def __init__(self, args, user, env, name, pin=()):
        self.out_path = os.path.join(env["HOME"] + "-" + name + ".txt")
        self.out = open(self.out_path, "wb")
        self.process = subprocess.Popen(user.prefix + list(pin) + args.emulator + [args.program], env=env,
                                        stdout=subprocess.DEVNULL, stderr=self.out)

    def wait(self, seconds):
        try:
            rc = self.process.wait(seconds * patience())
        except subprocess.TimeoutExpired:
            return None
        self.out.close()
        return rc

    def stderr(self):
        return open(self.out_path, errors="replace").read()

    def end(self, sig=signal.SIGTERM):
        if self.process.poll() is None:
            self.process.send_signal(sig)
            if self.wait(60) is None:
                self.process.kill()
                self.process.wait()
                fail("a program did not end within 60 s of %s" % sig.name)
        if not self.out.closed:
            self.out.close()


def visible_windows(env):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % WINDOW], env=env,
                       capture_output=True, text=True)
    return r.stdout.split()


def log_text(home):
    path = os.path.join(home, ".config", ".logs", "Orvane", "Lyrant.log")
    return open(path, errors="replace").read() if os.path.exists(path) else ""


def start_program(args, user, env, name, pin=()):
    run = Run(args, user, env, name, pin)
    if subprocess.run(args.emulator + [args.xtool, "wait", WINDOW, str(int(90 * patience()))],
                      env=env).returncode != 0:
        fail("no window named %s appeared (%s)" % (WINDOW, run.stderr()[-500:]))
    wait_until(lambda: len(visible_windows(env)) == 1, 30)
    # The window takes the editor's size, then the program answers requests.
    time.sleep(2.0)
    return run


def second_start_raises_the_running_window(args, user, env, home):
    first = start_program(args, user, env, "first")
    shown = visible_windows(env)
    if len(shown) != 1:
        fail("one start shows %d windows named %s" % (len(shown), WINDOW))
    xdotool(env, "windowminimize", shown[0])
    if not wait_until(lambda: not visible_windows(env), 10):
        fail("openbox did not minimise the window")
    second = Run(args, user, env, "second")
    rc = second.wait(30)
    if rc is None:
        second.end()
        first.end()
        fail("a second start while the program runs went on running beside it (both would keep "
             "their sound in the same file, the last to quit replacing the other's)")
    said = second.stderr()
    print("second start: status %d, stderr: %s" % (rc, said.strip()))
    if rc != 0:
        fail("the second start ended with status %d, not 0" % rc)
    if "is already running (process %d)" % first.process.pid not in said:
        fail("the second start did not say on stderr that the program runs already")
    if not wait_until(lambda: visible_windows(env) == shown, 10):
        fail("the minimised window of the running program did not come back (%s)" % visible_windows(env))
    active = xdotool(env, "getactivewindow")
    if active != shown[0]:
        fail("the running program's window is not the active one (%s, not %s)" % (active, shown[0]))
    text = log_text(home)
    for line in ("Another start of the program brought this window to the front",
                 "Not started: Lyrant is already running (process %d): its window was brought to the front"
                 % first.process.pid):
        if line not in text:
            fail("the log lacks: " + line)
    if first.process.poll() is not None:
        fail("the running program ended when a second start asked for it")
    first.end()
    if log_text(home).count("Last state saved") != 1:
        fail("the kept sound was not saved once, by the running program alone")
    print("a second start brought the minimised window to the front and ended")


def second_start_without_an_answer(args, user, env, home):
    """A lock holder that never answers (a program that hangs): the second
    start says so in an alert and ends once it is answered."""
    lock_path = os.path.join(home, ".config", "Orvane", "Lyrant-standalone.lock")
    holder = os.open(lock_path, os.O_RDWR)
    try:
        fcntl.flock(holder, fcntl.LOCK_EX)
        os.ftruncate(holder, 0)
        os.write(holder, b"%d\n" % os.getpid())
        second = Run(args, user, env, "unanswered")
        if subprocess.run(args.emulator + [args.xtool, "wait", WINDOW, str(int(60 * patience()))],
                          env=env).returncode != 0:
            second.end()
            fail("a second start with no answer from the lock holder showed nothing")
        if second.process.poll() is not None:
            fail("the second start ended before its alert was answered")
        time.sleep(1.0)
        if shutil.which("import"):
            subprocess.run(["import", "-window", "root", os.path.join(args.renders, "standalone-already-running.png")],
                           env=env, check=False)
        alert = visible_windows(env)
        if len(alert) != 1:
            fail("the second start shows %d windows, not its alert alone" % len(alert))
        xdotool(env, "windowactivate", "--sync", alert[0])
        xdotool(env, "key", "Return")
        rc = second.wait(30)
        if rc is None:
            second.end()
            fail("the answered alert did not end the second start")
        said = second.stderr()
        print("unanswered second start: status %d, stderr: %s" % (rc, said.strip()))
        if rc != 1:
            fail("the unanswered second start ended with status %d, not 1" % rc)
        if "is already running (process %d) but does not answer" % os.getpid() not in said:
            fail("the unanswered second start did not say why on stderr")
        if "Not started: Lyrant is already running (process %d) but does not answer" % os.getpid() not in log_text(home):
            fail("the log does not say why the second start ended")
    finally:
        os.close(holder)
    print("a second start without an answer said why in an alert and ended")


def window_geometry(env, window_id):
    """x, y, width, height of a client window on the screen (xdotool's
    getwindowgeometry adds the frame's offset once more)."""
    text = subprocess.run(["xwininfo", "-id", window_id], env=env, capture_output=True, text=True).stdout
    values = dict(re.findall(r"(Absolute upper-left X|Absolute upper-left Y|Width|Height):\s+(-?\d+)", text))
    if len(values) != 4:
        fail("xwininfo -id %s: %s" % (window_id, text))
    return [int(values[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]


def placed_window(args, user, env, name, pin=()):
    """Starts the program; its window's id, place and frame once openbox has framed it."""
    run = start_program(args, user, env, name, pin)
    window_id = visible_windows(env)[0]
    wait_until(lambda: frame_extents(env, window_id) is not None, 10)
    return run, window_id, window_geometry(env, window_id), frame_extents(env, window_id) or (0, 0, 0, 0)


def window_keeps_its_place(args, user, env, home, screen):
    """Five starts in a row: the stored place and the window's real place stay
    the same (the window crept down by openbox's title bar at every start:
    310, 330, 350, ...). A place stored near the bottom gives a window whose
    frame lies wholly inside the screen (it opened at Y 590 with 420 pixels
    of height on a 1000-pixel screen, the footer cut off), and it stays there."""
    settings = os.path.join(home, ".config", "Orvane", "Lyrant.xml")

    def stored():
        values = settings_values(settings)
        return values.get("WindowX"), values.get("WindowY")

    for where, starts in (((300, 310), 5), ((300, screen[1] - 410), 3)):
        set_setting(settings, "WindowX", str(where[0]))
        set_setting(settings, "WindowY", str(where[1]))
        seen = []
        for number in range(starts):
            run, window_id, rect, frame = placed_window(args, user, env, "place-%d" % number)
            run.end()
            seen.append((rect[0], rect[1], stored()))
            x, y, w, h = rect
            left, right, top, bottom = frame
            if x - left < 0 or y - top < 0 or x + w + right > screen[0] or y + h + bottom > screen[1]:
                fail("the window with its frame leaves the %dx%d screen: %s, frame %s (stored %s)"
                     % (screen[0], screen[1], rect, frame, where))
        print("stored %s: window places and stored places over %d starts: %s" % (where, starts, seen))
        if len(set(seen)) != 1:
            fail("the window moves from one start to the next: %s" % seen)


def window_keeps_its_place_at_the_edges(args, user, env, home, screen):
    """Places whose framed window lies wholly on the screen, touching its
    bottom or right edge, come back exactly (they moved by up to 10 pixels at
    every start: a typical frame, larger than openbox's, was counted before
    openbox framed the window). A place a few pixels past an edge comes back
    with the frame touching that edge, the frame counted (without it the
    footer or the right border was cut off). The stored place stays the
    one given: the start keeps no place of its own."""
    settings = os.path.join(home, ".config", "Orvane", "Lyrant.xml")

    def start_at(x, y, name):
        set_setting(settings, "WindowX", str(x))
        set_setting(settings, "WindowY", str(y))
        run, _, rect, frame = placed_window(args, user, env, name)
        run.end()
        values = settings_values(settings)
        return rect, frame, (int(values.get("WindowX", -1)), int(values.get("WindowY", -1)))

    rect, frame, _ = start_at(300, 200, "edges-size")
    left, right, top, bottom = frame
    if top == 0:
        fail("openbox put no frame around the window: %s" % (frame,))
    outer_w, outer_h = rect[2] + left + right, rect[3] + top + bottom
    last_x, last_y = screen[0] - outer_w, screen[1] - outer_h
    cases = [((300, last_y), (300, last_y)), ((300, last_y - 3), (300, last_y - 3)),
             ((last_x, 200), (last_x, 200)), ((last_x, last_y), (last_x, last_y)),
             ((300, last_y + 6), (300, last_y)), ((last_x + 9, last_y + 4), (last_x, last_y))]
    for number, (stored, expected) in enumerate(cases):
        rect, frame, kept = start_at(stored[0], stored[1], "edges-%d" % number)
        placed = (rect[0] - frame[0], rect[1] - frame[2])
        print("stored %s: frame's corner at %s, stored after the run %s (window %s, frame %s)"
              % (stored, placed, kept, rect, frame))
        if placed != expected or kept != stored:
            fail("stored %s on the %dx%d screen (window %dx%d, frame %s): the frame's corner came to %s, not %s, "
                 "and %s was stored" % (stored, screen[0], screen[1], rect[2], rect[3], frame, placed, expected,
                                        kept))


class BusyMachine:
    """A CPU hog on one core, where the programs run too, and openbox stopped
    for a while each time it has taken a window into its frame, as a busy
    machine deschedules it (lyrant_xtool stall-wm)."""

    def __init__(self, args, env, wm):
        self.args, self.env, self.wm = args, env, wm
        self.core = max(os.sched_getaffinity(0))
        self.pin = ["taskset", "-c", str(self.core)]
        self.hog = subprocess.Popen(self.pin + ["sh", "-c", "while :; do :; done"])
        self.staller = None
        self.said = queue.Queue()

    def stall_framing(self, milliseconds):
        self.stop_stalling()
        self.staller = subprocess.Popen(self.args.emulator + [self.args.xtool, "stall-wm", str(self.wm.pid),
                                                              str(milliseconds)],
                                        env=self.env, stdout=subprocess.PIPE, text=True)
        self.said = queue.Queue()
        threading.Thread(target=lambda out, said: [said.put(line.strip()) for line in out],
                         args=(self.staller.stdout, self.said), daemon=True).start()
        if not self.heard("ready", 30):
            fail("lyrant_xtool stall-wm did not start")

    def heard(self, word, seconds):
        end = time.monotonic() + seconds * patience()
        while time.monotonic() < end:
            try:
                if self.said.get(timeout=0.1) == word:
                    return True
            except queue.Empty:
                pass
        return False

    def stop_stalling(self):
        # Ending it lets openbox go on when it is stopped.
        if self.staller is not None:
            self.staller.terminate()
            self.staller.wait(10)
            self.staller = None

    def close(self):
        self.stop_stalling()
        self.hog.kill()
        self.hog.wait()
        os.kill(self.wm.pid, signal.SIGCONT)


def stored_place(settings):
    values = settings_values(settings)
    if "WindowX" not in values and "WindowY" not in values:
        return None
    return int(values.get("WindowX", -1)), int(values.get("WindowY", -1))


def give_place(settings, place):
    """Stores a place as the user's (None: no place)."""
    if place is not None:
        set_setting(settings, "WindowX", str(place[0]))
        set_setting(settings, "WindowY", str(place[1]))
        return
    tree = ET.parse(settings)
    root = tree.getroot()
    for v in [v for v in root.iter("VALUE") if v.attrib.get("name") in ("WindowX", "WindowY")]:
        root.remove(v)
    tree.write(settings, encoding="UTF-8", xml_declaration=True)


def window_place_while_the_window_manager_is_busy(args, user, env, home, screen, busy):
    """Under load (a CPU hog on the program's core; openbox stopped for a while
    each time it has taken a window into its frame): quit while openbox is
    still framing the window, a start leaves the stored place as it was given
    (the place read while openbox was half-way through, the screen's corner,
    was written, and the next start opened there; a centred place was
    written when none was given); left to settle, the window is where it was
    placed, centred or pulled inside the screen, and still nothing is kept."""
    settings = os.path.join(home, ".config", "Orvane", "Lyrant.xml")
    give_place(settings, (300, 200))
    run, _, rect, frame = placed_window(args, user, env, "busy-size")
    run.end()
    left, right, top, bottom = frame
    outer_h = rect[3] + top + bottom
    centred = (screen[0] // 2 - rect[2] // 2, screen[1] // 2 - rect[3] // 2)
    cases = [("no place given", None, centred), ("a place given", (300, 200), (300, 200)),
             ("a place past the bottom edge", (300, screen[1] - outer_h + 6), (300, screen[1] - outer_h))]
    for number, (name, given, expected) in enumerate(cases):
        give_place(settings, given)
        busy.stall_framing(600000)
        run = Run(args, user, env, "busy-quit-%d" % number, busy.pin)
        if not busy.heard("stalled", 90):
            run.end()
            fail("%s: openbox never took the window in" % name)
        time.sleep(1.0)  # what the program hears of the half-framed window meanwhile
        run.end()
        busy.stop_stalling()
        if stored_place(settings) != given:
            fail("%s, quit while openbox was framing the window: %s was stored" % (name, stored_place(settings)))

        busy.stall_framing(300)
        run, window_id, _, frame = placed_window(args, user, env, "busy-%d" % number, busy.pin)
        time.sleep(1.5)
        rect = window_geometry(env, window_id)
        run.end()
        busy.stop_stalling()
        corner = (rect[0] - frame[0], rect[1] - frame[2])
        print("under load, %s: frame's corner at %s, stored %s" % (name, corner, stored_place(settings)))
        if corner != expected or stored_place(settings) != given:
            fail("under load, %s (%s): the frame's corner came to %s, not %s, and %s was stored"
                 % (name, given, corner, expected, stored_place(settings)))


def moves_after_the_start(args, user, env, home):
    """A move once the window has been placed is kept as its place (the
    start's placing ends once openbox's frame has been seen). A move right
    after openbox framed the window, as a window manager's second placement
    step, is not: for a second after the frame is first seen the start
    still checks the window's place."""
    settings = os.path.join(home, ".config", "Orvane", "Lyrant.xml")
    give_place(settings, (300, 200))
    run, window_id, _, frame = placed_window(args, user, env, "moved-later")
    time.sleep(1.0)
    subprocess.run(args.emulator + [args.xtool, "move", WINDOW, "420", "260"], env=env, check=True)
    wait_until(lambda: stored_place(settings) == (420, 260), 20)
    rect = window_geometry(env, window_id)
    run.end()
    print("moved once placed: frame's corner at %s, stored %s"
          % ((rect[0] - frame[0], rect[1] - frame[2]), stored_place(settings)))
    if stored_place(settings) != (420, 260):
        fail("a move once the window was placed (to 420,260, frame %s) was not kept: %s is stored"
             % (frame, stored_place(settings)))

    give_place(settings, (300, 200))
    run = Run(args, user, env, "moved-early")
    if not wait_until(lambda: visible_windows(env) and frame_extents(env, visible_windows(env)[0]) is not None,
                      90, 0.02):
        run.end()
        fail("the window was never framed")
    time.sleep(0.4)
    subprocess.run(args.emulator + [args.xtool, "move", WINDOW, "500", "300"], env=env, check=True)
    time.sleep(4.0)  # past the start's check and a settings save
    run.end()
    print("moved right after framing: stored %s" % (stored_place(settings),))
    if stored_place(settings) != (300, 200):
        fail("a move right after openbox framed the window was kept as its place: %s" % (stored_place(settings),))


def save_screen(args, env, path):
    """The screen as a PNG (for a person to look at; no test reads it)."""
    import struct
    import zlib
    r = subprocess.run(args.emulator + [args.xtool, "pixels", "0", "0", "1600", "1000"], env=env,
                       capture_output=True, text=True)
    lines = r.stdout.split()
    if r.returncode != 0 or len(lines) < 3:
        return
    w, h = int(lines[0]), int(lines[1])
    raw = b"".join(b"\0" + bytes.fromhex(row) for row in lines[2:2 + h])

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def places_the_user_did_not_give(args, user, env, home, renders):
    """Only places the user gives are stored. Moved to 201,150, then
    minimised and restored (by openbox, then by a second start): the window
    comes back there and the stored place stays (places read during openbox's
    restore animation, such as 643,1280, were stored, and the next start
    opened in the screen's corner). Zoomed by the options menu to a size that
    no longer fits there, the program pulls the window inside the screen;
    Restore Default Size (Ctrl+Shift+R) puts it back where the user had it,
    and the stored place stays the user's (the pulled-in x=2 was stored)."""
    settings = os.path.join(home, ".config", "Orvane", "Lyrant.xml")
    give_place(settings, (300, 200))
    run, window_id, rect, frame = placed_window(args, user, env, "not-given")
    try:
        time.sleep(1.0)
        subprocess.run(args.emulator + [args.xtool, "move", WINDOW, "201", "150"], env=env, check=True)
        if not wait_until(lambda: stored_place(settings) == (201, 150), 20):
            fail("the user's move to 201,150 was not stored: %s" % (stored_place(settings),))
        time.sleep(1.0)

        def corner():
            r = window_geometry(env, window_id)
            return r[0] - frame[0], r[1] - frame[2]

        def check(what):
            time.sleep(4.0)  # past openbox's animation and a settings save (3 s)
            print("%s: frame's corner at %s, stored %s" % (what, corner(), stored_place(settings)))
            if stored_place(settings) != (201, 150) or corner() != (201, 150):
                fail("%s: the frame's corner is at %s and %s is stored, not the user's 201,150"
                     % (what, corner(), stored_place(settings)))

        save_screen(args, env, os.path.join(renders, "standalone-place-before-minimise.png"))
        for restore in ("openbox", "a second start"):
            xdotool(env, "windowminimize", window_id)
            if not wait_until(lambda: not visible_windows(env), 10):
                fail("openbox did not minimise the window")
            time.sleep(0.5)
            if restore == "openbox":
                xdotool(env, "windowactivate", window_id)
            elif Run(args, user, env, "restoring").wait(30) != 0:
                fail("the second start that restores the window did not end with status 0")
            if not wait_until(lambda: visible_windows(env) == [window_id], 10):
                fail("the window did not come back (restored by %s)" % restore)
            check("minimised, restored by " + restore)
        save_screen(args, env, os.path.join(renders, "standalone-place-after-restore.png"))

        # The gear's menu by keys: Up from none is the last item (Quit), the
        # fourth is Zoom; its submenu opens on its first item, and Up from
        # there is its last, 200 %.
        xdotool(env, "windowactivate", "--sync", window_id)
        now = window_geometry(env, window_id)
        gear = (now[0] + BASE_W - 14, now[1] + 25)
        xdotool(env, "mousemove", gear[0], gear[1], "click", "1")
        if not wait_until(lambda: menu_open(env), 5, 0.2):
            fail("the gear's menu did not open")
        for key in ("Up", "Up", "Up", "Up", "Right", "Up", "Return"):
            xdotool(env, "key", key)
            time.sleep(0.3)
        if not wait_until(lambda: window_geometry(env, window_id)[2] > 1.5 * BASE_W, 10):
            fail("the zoom to 200 %% did not grow the window: %s" % window_geometry(env, window_id))
        time.sleep(4.0)
        zoomed = corner()
        save_screen(args, env, os.path.join(renders, "standalone-place-zoomed.png"))
        print("zoomed to %s: frame's corner at %s, stored %s"
              % (window_geometry(env, window_id)[2:], zoomed, stored_place(settings)))
        if zoomed == (201, 150):
            fail("the zoomed window was not pulled inside the screen: %s" % (window_geometry(env, window_id),))
        if stored_place(settings) != (201, 150):
            fail("the place the program gave the zoomed window, %s, was stored" % (stored_place(settings),))
        xdotool(env, "key", "ctrl+shift+r")
        if not wait_until(lambda: window_geometry(env, window_id)[2] == rect[2], 10):
            fail("Restore Default Size did not give the window its size back: %s" % window_geometry(env, window_id))
        check("zoomed, then Restore Default Size")
    finally:
        run.end()
    if stored_place(settings) != (201, 150):
        fail("after the quit %s is stored, not the user's 201,150" % (stored_place(settings),))


def second_start_while_the_first_is_stopped(args, user, env, home, screen, renders):
    """The running program is stopped (SIGSTOP): a second start shows its
    alert centred on the screen and framed (once at 0,0 without a frame).
    Once the first runs again it answers the queued request and comes to the
    front; the second start then ends by itself with status 0 (its alert used
    to stay up unseen behind that window, the start waiting for a click)."""
    first = start_program(args, user, env, "stopped-first")
    first_id = visible_windows(env)[0]
    os.kill(first.process.pid, signal.SIGSTOP)
    second = None
    try:
        second = Run(args, user, env, "while-stopped")
        if not wait_until(lambda: len(visible_windows(env)) == 2, 60):
            fail("a second start while the program is stopped showed no alert (%s)" % second.stderr()[-300:])
        alert_id = [w for w in visible_windows(env) if w != first_id][0]
        wait_until(lambda: frame_extents(env, alert_id) is not None, 10)
        time.sleep(1.0)
        frame = frame_extents(env, alert_id)
        rect = window_geometry(env, alert_id)
        if shutil.which("import"):
            subprocess.run(["import", "-window", "root", os.path.join(renders, "standalone-already-running-stopped.png")],
                           env=env, check=False)
        print("alert while the first is stopped: %s, frame %s" % (rect, frame))
        if frame is None or frame[2] == 0:
            fail("the alert has no frame (a window manager's title bar): %s" % (frame,))
        left, right, top, bottom = frame
        centre = (rect[0] - left + (rect[2] + left + right) / 2.0, rect[1] - top + (rect[3] + top + bottom) / 2.0)
        # Exactly, frame included (the framework centres the window without
        # its frame, half the title bar lower).
        if abs(centre[0] - screen[0] / 2.0) > 1 or abs(centre[1] - screen[1] / 2.0) > 1:
            fail("the alert is not centred on the %dx%d screen: %s, frame %s" % (screen[0], screen[1], rect, frame))
        os.kill(first.process.pid, signal.SIGCONT)
        rc = second.wait(30)
        if rc is None:
            fail("the second start did not end by itself once the first answered (its alert is %s)"
                 % ("still shown" if alert_id in visible_windows(env) else "gone"))
        said = second.stderr()
        print("second start while the first was stopped: status %d, stderr: %s" % (rc, said.strip()))
        if rc != 0:
            fail("the second start ended with status %d once the first answered, not 0" % rc)
        if "answered after all: its window was brought to the front" not in said:
            fail("the second start did not say on stderr that the first answered")
        if not wait_until(lambda: visible_windows(env) == [first_id], 10):
            fail("the alert stayed after the second start ended: %s" % visible_windows(env))
        if not wait_until(lambda: subprocess.run(["xdotool", "getactivewindow"], env=env, capture_output=True,
                                                 text=True).stdout.strip() == first_id, 10):
            fail("the running program's window is not the active one after it answered")
    finally:
        if first.process.poll() is None:
            os.kill(first.process.pid, signal.SIGCONT)
        if second is not None:
            second.end()
        first.end()
    print("a second start while the first was stopped ended by itself once the first answered")


def start_after_a_kill(args, user, env, home):
    """The kernel drops the lock of a killed program: the next start runs."""
    first = start_program(args, user, env, "killed")
    first.end(signal.SIGKILL)
    mark = len(log_text(home))
    after = start_program(args, user, env, "after-kill")
    if not wait_until(lambda: "Last state restored" in log_text(home)[mark:], 20):
        fail("the start after a SIGKILL did not run as usual")
    after.end()
    print("a start after a SIGKILL ran")


def leftovers_of_interrupted_writes(args, user, env, home):
    folder = os.path.join(home, ".config", "Orvane")
    state = os.path.join(folder, "Lyrant-standalone.state")
    write_state(state, re.sub(r'Notes="[^"]*"', 'Notes="%s"' % ("n" * (30 << 20)), read_state(state), count=1))
    os.chown(state, user.uid, user.gid)

    def temporaries(where):
        return [n for n in os.listdir(where) if n.startswith(".lyrant-")]

    left = []
    for attempt in range(10):
        mark = len(log_text(home))
        run = start_program(args, user, env, "interrupted")
        if not wait_until(lambda: "Last state restored" in log_text(home)[mark:], 60):
            fail("the 31 MB kept sound was not restored")
        run.process.send_signal(signal.SIGTERM)
        end = time.monotonic() + 60
        while run.process.poll() is None and time.monotonic() < end and not left:
            left = temporaries(folder)
            time.sleep(0.002)
        run.end(signal.SIGKILL)
        left = temporaries(folder)
        if left:
            break
    if not left:
        fail("no SIGKILL in 10 tries came during the quit's write")
    print("a SIGKILL during the quit's write left %s (%d bytes)" % (left, os.path.getsize(os.path.join(folder, left[0]))))

    presets = os.path.join(home, ".local", "share", "Orvane", "Lyrant", "Presets")
    os.makedirs(os.path.join(presets, "Basses"), exist_ok=True)
    in_presets = os.path.join(presets, "Basses", ".lyrant-Sv4As0")
    held = os.path.join(presets, ".lyrant-H31dby")
    for path in (in_presets, held):
        with open(path, "wb") as f:
            f.write(b"\0" * 4096)
    for path in (os.path.join(presets, "Basses"), in_presets, held):
        os.chown(path, user.uid, user.gid)
    holder = os.open(held, os.O_RDONLY)
    try:
        fcntl.flock(holder, fcntl.LOCK_EX)
        mark = len(log_text(home))
        run = start_program(args, user, env, "after-interrupted")
        if not wait_until(lambda: "Removed 2 temporary files" in log_text(home)[mark:], 30):
            fail("the start did not remove the leftovers of interrupted writes: %s" % log_text(home)[mark:][-800:])
        if temporaries(folder) or os.path.exists(in_presets):
            fail("leftovers stay: %s, %s" % (temporaries(folder), os.path.exists(in_presets)))
        if not os.path.exists(held):
            fail("a temporary file another process holds was removed")
        if "Last state restored" not in log_text(home)[mark:]:
            fail("the kept sound did not survive the kill during its write")
        run.end()
    finally:
        os.close(holder)
    print("the next start removed the leftovers, not the held file")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--xtool", required=True)
    parser.add_argument("--renders", required=True)
    parser.add_argument("--emulator", default="", help="command line that runs the built programs")
    parser.add_argument("--only", default="", help="comma-separated steps to run (all when empty)")
    args = parser.parse_args()
    only = set(filter(None, args.only.split(",")))

    def step(name):
        return not only or name in only
    args.emulator = shlex.split(args.emulator)
    for tool in ("openbox", "xdotool", "Xvfb"):
        if shutil.which(tool) is None:
            fail("%s is not installed (scripts/deps.sh installs it)" % tool)
    os.makedirs(args.renders, exist_ok=True)

    user = User()
    home = user.home()
    screen = (1600, 1000)
    server = PrivateXServer(dict(os.environ), screen)
    env = dict(server.env)
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"))
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not wait_until(lambda: "window id" in subprocess.run(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True, text=True).stdout, 20):
            fail("openbox did not start")
        print("programs run as uid %d" % user.uid)
        # The first start makes the settings file the later steps edit.
        if step("second_start_raises_the_running_window") or not only:
            second_start_raises_the_running_window(args, user, env, home)
        else:
            start_program(args, user, env, "settings").end()
        if step("second_start_without_an_answer"):
            second_start_without_an_answer(args, user, env, home)
        if step("second_start_while_the_first_is_stopped"):
            second_start_while_the_first_is_stopped(args, user, env, home, screen, args.renders)
        if step("window_keeps_its_place"):
            window_keeps_its_place(args, user, env, home, screen)
        if step("window_keeps_its_place_at_the_edges"):
            window_keeps_its_place_at_the_edges(args, user, env, home, screen)
        if step("moves_after_the_start"):
            moves_after_the_start(args, user, env, home)
        if step("places_the_user_did_not_give"):
            places_the_user_did_not_give(args, user, env, home, args.renders)
        if step("window_place_while_the_window_manager_is_busy"):
            busy = BusyMachine(args, env, wm)
            try:
                window_place_while_the_window_manager_is_busy(args, user, env, home, screen, busy)
            finally:
                busy.close()
        if step("start_after_a_kill"):
            start_after_a_kill(args, user, env, home)
        if step("leftovers_of_interrupted_writes"):
            leftovers_of_interrupted_writes(args, user, env, home)
        print("between-runs test passed")
        return 0
    finally:
        wm.terminate()
        try:
            wm.wait(10)
        except subprocess.TimeoutExpired:
            wm.kill()
            wm.wait()
        server.stop()
        shutil.rmtree(home, ignore_errors=True)
        for name in os.listdir(os.path.dirname(home)):
            if name.startswith(os.path.basename(home) + "-"):
                os.remove(os.path.join(os.path.dirname(home), name))


if __name__ == "__main__":
    sys.exit(main())
