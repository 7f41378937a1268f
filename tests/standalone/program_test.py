#!/usr/bin/env python3
"""The standalone program under Xvfb with a private JACK server (jackd's
dummy backend): it starts, shows the effect editor, processes audio through a
MIDI-free effect chain, keeps its window position and audio setup in the
settings across a restart, and quits cleanly when its window is closed
through an X client message (Xvfb has no window manager; one that starts
after the program is emulated) and on SIGTERM and SIGHUP. It makes the
presets folder at the first start; its level meters fall to silence when the
JACK server shuts down mid-tone, the log then claims no device, and a server
started again brings the sound back by itself; a JACK server that does not answer (stopped)
neither keeps the window from appearing nor SIGTERM from quitting, and the
device line says why; a preset starred in the browser survives a SIGKILL
with the browser open; with no audio device a tempo typed into the
footer stays; a stored scale far beyond the screen gives a window inside it,
and under a window manager (openbox) the main window and the Preferences
dialog, frames included, lie inside the screen (clicks and keys through
xdotool). Stars made 2 s apart reach the settings file while the burst
goes on; quitting while the browser previews a preset keeps the edited
sound from before; an edit parked by A/B comes back with A/B after a
restart; on a full disk (as a user without root rights) a lost
star is said and the close question advises no preset.

Run inside an X server that keeps its atoms (xvfb-run -a -s -noreset). Exits 77 (skipped) when jackd is
missing or a JACK client built like the program cannot reach it (a 64-bit
jackd and 32-bit clients under an emulator).

  program_test.py --program P --xtool T --probe J --renders DIR [--emulator="CMD ARGS"]
"""
import argparse
import ctypes
import os
import re
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

SKIP = 77
WINDOW = "Lyrant"


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def patience():
    """How many times longer than on an idle machine a wait may last: as the
    tests' CTest limits (LYRANT_TIMEOUT_SCALE, 4 under an emulator), and more
    with the load per core (at most ten times)."""
    try:
        scale = max(1.0, float(os.environ.get("LYRANT_TIMEOUT_SCALE", "1")))
    except ValueError:
        scale = 1.0
    return scale * min(10.0, max(1.0, os.getloadavg()[0] / (os.cpu_count() or 1)))


def wait_until(done, seconds, step=0.1):
    end = time.monotonic() + seconds * patience()
    while time.monotonic() < end:
        if done():
            return True
        time.sleep(step)
    return done()


def die_with_parent():
    """In a child before its program starts: SIGKILL when this test process
    ends, also by a time-out while the server is stopped (a server left behind
    holds one of the few places JACK keeps for servers)."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


class Jackd:
    def __init__(self, env, suffix=""):
        self.name = "lyrant-program-%d%s" % (os.getpid(), suffix)
        env["JACK_DEFAULT_SERVER"] = self.name
        env["JACK_NO_AUDIO_RESERVATION"] = "1"
        env["JACK_NO_START_SERVER"] = "1"
        self.process = subprocess.Popen(
            # A long client timeout: a loaded test machine must not make the
            # server drop or refuse clients.
            ["jackd", "--no-realtime", "-t", "10000", "-n", self.name, "-d", "dummy", "-r", "48000", "-p", "512",
             "-C", "2", "-P", "2"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)

    def stop(self):
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGTERM)
            # A stopped server takes the SIGTERM once it runs again.
            os.kill(self.process.pid, signal.SIGCONT)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.kill(self.process.pid, signal.SIGKILL)
                self.process.wait()


def settings_values(path):
    values = {}
    if not os.path.exists(path):
        return values
    for v in ET.parse(path).getroot().iter("VALUE"):
        if "val" in v.attrib:
            values[v.attrib["name"]] = v.attrib["val"]
        else:
            children = list(v)
            values[v.attrib["name"]] = ET.tostring(children[0], encoding="unicode") if children else ""
    return values


def seed_settings(path):
    """A device setup chosen earlier: JACK, both channels of "system"."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    setup = ('<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" '
             'audioInputDeviceName="system" audioDeviceRate="48000.0" audioDeviceBufferSize="512" '
             'audioDeviceInChans="11" audioDeviceOutChans="11"/>')
    root = ET.Element("PROPERTIES")
    ET.SubElement(root, "VALUE", name="AudioSetup", val=setup)
    ET.ElementTree(root).write(path, encoding="UTF-8", xml_declaration=True)


class Program:
    def __init__(self, args, env, log_path):
        self.args, self.env = args, env
        self.out = open(log_path, "ab")
        self.process = subprocess.Popen(args.emulator + [args.program], env=env,
                                        stdout=self.out, stderr=subprocess.STDOUT)

    def xtool(self, *words, check=True):
        r = subprocess.run(self.args.emulator + [self.args.xtool] + list(words), env=self.env,
                           capture_output=True, text=True)
        if check and r.returncode != 0:
            fail("lyrant_xtool %s: %s" % (" ".join(words), r.stderr.strip()))
        return r.stdout.strip()

    def geometry(self):
        return [int(x) for x in self.xtool("geometry", WINDOW).split()]

    def close_and_wait(self):
        # One close request, then the property changes any desktop produces
        # (see lyrant_xtool nudge) until the program has ended.
        self.xtool("close", WINDOW)
        end = time.monotonic() + 60
        while self.process.poll() is None and time.monotonic() < end:
            try:
                self.process.wait(1)
            except subprocess.TimeoutExpired:
                self.xtool("nudge", WINDOW, check=False)
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
            fail("the program did not quit within 60 s of its window being closed")
        rc = self.process.returncode
        self.out.close()
        if rc != 0:
            fail("the program quit with status %d" % rc)


# ---- the kept sound on a full or read-only disk, and a large one

def read_state(path):
    """The XML text of a state file ("VC2!", u32 length, text, zero byte)."""
    data = open(path, "rb").read()
    if data[:4] != b"VC2!":
        fail("%s is no state file" % path)
    return data[8:8 + struct.unpack("<I", data[4:8])[0]].decode("utf-8")


def write_state(path, text):
    data = text.encode("utf-8")
    open(path, "wb").write(b"VC2!" + struct.pack("<I", len(data)) + data + b"\0")


def mount(*words):
    """True when the mount worked (the tests run as root; elsewhere they skip)."""
    return subprocess.run(["mount"] + list(words), capture_output=True).returncode == 0


def fresh_home(prefix):
    """A home whose settings and data folders lie in home/disk (where a small
    file system can be mounted); the log stays outside it."""
    home = tempfile.mkdtemp(prefix=prefix)
    disk = os.path.join(home, "disk")
    os.makedirs(disk)
    return home, disk


def program_env(env, home, disk):
    env = dict(env)
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(disk, "config"),
               XDG_DATA_HOME=os.path.join(disk, "data"))
    return env


def start(args, env, output):
    program = Program(args, env, output)
    if subprocess.run(args.emulator + [args.xtool, "wait", WINDOW, "90"], env=env).returncode != 0:
        fail("no window named %s appeared" % WINDOW)
    wait_until(lambda: min(program.geometry()[2:]) >= 200, 30)
    return program


def end_by_signal(program, sig=signal.SIGTERM):
    program.process.send_signal(sig)
    try:
        rc = program.process.wait(60)
    except subprocess.TimeoutExpired:
        program.process.kill()
        program.process.wait()
        fail("the program did not quit within 60 s of %s" % sig.name)
    program.out.close()
    if rc != 0:
        fail("%s ended the program with status %d" % (sig.name, rc))


def log_of(home):
    path = os.path.join(home, ".config", ".logs", "Orvane", "Lyrant.log")
    return open(path, errors="replace").read() if os.path.exists(path) else ""


def kept_sound_on_a_full_disk(args, env):
    """SIGTERM with the disk full: the kept sound stays whole (it was left
    empty, with "Last state saved" in the log) and comes back at the next start."""
    home, disk = fresh_home("lyrant-full-disk-")
    mounted = mount("-t", "tmpfs", "-o", "size=1m", "tmpfs", disk)
    try:
        if not mounted:
            print("SKIPPED the full-disk quit: a tmpfs cannot be mounted here (not root)")
            return
        env = program_env(env, home, disk)
        output = os.path.join(home, "output.txt")
        state = os.path.join(disk, "config", "Orvane", "Lyrant-standalone.state")
        end_by_signal(start(args, env, output))
        kept = open(state, "rb").read()
        program = start(args, env, output)
        filler = os.open(os.path.join(disk, "filler"), os.O_WRONLY | os.O_CREAT, 0o644)
        try:
            while os.write(filler, b"\0" * 4096) > 0:
                pass
        except OSError:
            pass
        os.close(filler)
        end_by_signal(program)
        if open(state, "rb").read() != kept:
            fail("the kept sound changed on a full disk (%d bytes, was %d)" % (os.path.getsize(state), len(kept)))
        text = log_of(home)
        if "Last state could not be saved to %s (the disk is full)" % state not in text:
            fail("the log does not say that the sound could not be saved on the full disk")
        os.remove(os.path.join(disk, "filler"))
        end_by_signal(start(args, env, output))
        if not log_of(home)[len(text):].count("Last state restored from " + state):
            fail("the sound kept before the disk was full did not come back")
        print("full disk: the kept sound stayed whole")
    finally:
        if mounted:
            subprocess.run(["umount", "-l", disk])
        shutil.rmtree(home, ignore_errors=True)


def closing_with_a_read_only_settings_folder(args, env):
    """A read-only settings folder: closing the window says that the sound
    cannot be kept and waits for an answer; a signal still quits (logged)."""
    home, disk = fresh_home("lyrant-read-only-")
    env = program_env(env, home, disk)
    folder = os.path.join(disk, "config", "Orvane")
    state = os.path.join(folder, "Lyrant-standalone.state")
    output = os.path.join(home, "output.txt")
    mounted = False
    try:
        end_by_signal(start(args, env, output))
        kept = open(state, "rb").read()
        mounted = mount("--bind", folder, folder)
        if mounted and not mount("-o", "remount,bind,ro", folder, folder):
            subprocess.run(["umount", "-l", folder])
            mounted = False
        if not mounted:
            print("SKIPPED the read-only settings folder: it cannot be mounted read-only here (not root)")
            return
        program = start(args, env, output)
        x, y, w, h = program.geometry()
        program.xtool("close", WINDOW)
        message = "Last state could not be saved to %s (the folder is on a read-only disk)" % state
        if not wait_until(lambda: message in log_of(home), 30):
            fail("closing the window did not try to keep the sound")
        time.sleep(2.0)
        if program.process.poll() is not None:
            fail("the program quit without saying that the sound cannot be kept")
        # No key answers "quit": "y" and Return (it used to answer Yes) leave
        # the program running.
        for key in ("y", "Return"):
            xdotool(env, "key", key)
            time.sleep(2.0)
            if program.process.poll() is not None:
                fail("%s in the question quit the program without keeping the sound" % key)
        program.xtool("close", WINDOW)
        time.sleep(1.0)
        if shutil.which("import"):
            subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                            os.path.join(args.renders, "standalone-sound-cannot-be-kept.png")], env=env, check=False)
        end_by_signal(program)
        if not log_of(home).rstrip().endswith("Closing log file"):
            fail("after SIGTERM with the question up the log does not end with a clean close")
        if open(state, "rb").read() != kept:
            fail("the kept sound changed in a read-only folder")
        print("read-only settings folder: the close asked first, SIGTERM quit")
    finally:
        if mounted:
            subprocess.run(["umount", "-l", folder])
        shutil.rmtree(home, ignore_errors=True)


def large_kept_sound(args, env):
    """A 31 MB kept sound (30 MB of notes) comes back at the next start; one
    that would be written larger than the bound (every ">" becomes "&gt;") is
    not written, and the file stays as it was."""
    home, disk = fresh_home("lyrant-large-")
    env = program_env(env, home, disk)
    folder = os.path.join(disk, "config", "Orvane")
    state = os.path.join(folder, "Lyrant-standalone.state")
    output = os.path.join(home, "output.txt")
    try:
        end_by_signal(start(args, env, output))
        small = read_state(state)
        for letter, megabytes, kept in (("n", 30, True), (">", 17, False)):
            write_state(state, re.sub(r'Notes="[^"]*"', 'Notes="%s"' % (letter * (megabytes << 20)), small, count=1))
            before = open(state, "rb").read()
            mark = len(log_of(home))
            program = start(args, env, output)
            if not wait_until(lambda: "Last state restored from " + state in log_of(home)[mark:], 60):
                fail("a kept sound with %d MB of notes was not restored: %s" % (megabytes, log_of(home)[mark:][-600:]))
            end_by_signal(program)
            text = log_of(home)[mark:]
            aside = [n for n in os.listdir(folder) if ".damaged" in n]
            if aside:
                fail("kept sounds were set aside: %s" % aside)
            if kept:
                if "Last state saved to " + state not in text or os.path.getsize(state) < (30 << 20):
                    fail("the 31 MB sound was not kept")
            else:
                if "(it is too large to be read again" not in text:
                    fail("the log does not say that the sound is too large to be kept")
                if open(state, "rb").read() != before:
                    fail("a sound too large to be read back replaced the kept one")
        print("large sounds: 31 MB kept and restored, a too large one not written")
    finally:
        shutil.rmtree(home, ignore_errors=True)


def jack_server_that_does_not_answer(args, env):
    """A JACK server that accepts connections but never answers (stopped with
    SIGSTOP) while the program starts with a stored JACK setup: the window
    appears (it used to wait in the JACK client's opening for ever), the device
    line and the log say that the server does not answer, and SIGTERM quits."""
    home, disk = fresh_home("lyrant-jack-not-answering-")
    env = program_env(env, home, disk)
    output = os.path.join(home, "output.txt")
    jack = Jackd(env, "-stopped")
    program = None
    try:
        if not wait_until(lambda: subprocess.run(args.emulator + [args.probe, "--reach"], env=env,
                                                 capture_output=True).returncode == 0, 15, 0.3):
            fail("the second JACK server did not start")
        seed_settings(os.path.join(env["XDG_CONFIG_HOME"], "Orvane", "Lyrant.xml"))
        os.kill(jack.process.pid, signal.SIGSTOP)
        started = time.monotonic()
        program = Program(args, env, output)
        if subprocess.run(args.emulator + [args.xtool, "wait", WINDOW, "30"], env=env).returncode != 0:
            fail("no window within 30 s of a start while the JACK server does not answer")
        wait_until(lambda: min(program.geometry()[2:]) >= 200, 30)
        print("JACK server not answering: the window appeared after %.1f s" % (time.monotonic() - started))
        said = "the JACK server does not answer"
        if not wait_until(lambda: said in log_of(home) or "AUDIO out:" in log_of(home), 30):
            fail("the log does not say that the JACK server does not answer: %s" % log_of(home)[-400:])
        if said not in log_of(home):
            print("(a sound card opened instead: the device line has nothing to say)")
        if shutil.which("import"):
            time.sleep(1.0)
            x, y, w, h = program.geometry()
            subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                            os.path.join(args.renders, "standalone-jack-not-answering.png")], env=env, check=False)
        end_by_signal(program)
        if not log_of(home).rstrip().endswith("Closing log file"):
            fail("after SIGTERM with the JACK server stopped the log does not end with a clean close")
        print("JACK server not answering: the device line says so, SIGTERM quit")
    finally:
        if program is not None and program.process.poll() is None:
            program.process.kill()
            program.process.wait()
        jack.stop()
        shutil.rmtree(home, ignore_errors=True)


def favourites_survive_a_kill(args, env):
    """A preset starred in the browser, the page left open: the settings file
    holds the star a few seconds later (the settings' save delay), so SIGKILL
    loses nothing and a restart keeps it. The favourites were written only
    when the browser page went: a kill with it open lost every star."""
    home, disk = fresh_home("lyrant-favourites-")
    env = program_env(env, home, disk)
    output = os.path.join(home, "output.txt")
    settings = os.path.join(disk, "config", "Orvane", "Lyrant.xml")
    presets = os.path.join(disk, "data", "Orvane", "Lyrant", "Presets")
    star = "[User]/Star.xml"
    program = None
    try:
        os.makedirs(presets)
        with open(os.path.join(presets, "Star.xml"), "w") as f:
            f.write('<Program Version="6" Application="Lyrant" Name="Star"><Parameters/></Program>')
        # Star is the default preset: the browser opens on its folder, Star first.
        seed_settings(settings)
        for key in ("DefaultPresetFX", "DefaultPreset"):
            set_setting(settings, key, star)
        program = start(args, env, output)
        settle = 3.0 if args.emulator else 1.0
        time.sleep(settle)
        x, y = program.geometry()[:2]
        xdotool(env, "mousemove", x + 186, y + 25, "click", 1)  # the program name opens the browser
        time.sleep(settle)
        xdotool(env, "mousemove", x + 290, y + 41, "click", 3)  # Star, the first preset listed
        time.sleep(settle)
        xdotool(env, "mousemove", x + 365, y + 55, "click", 1)  # "Add to Favourites", the menu's first item
        if not wait_until(lambda: settings_values(settings).get("Favourites") == star, 30):
            fail("a preset starred with the browser open never reached the settings file (Favourites: %r)"
                 % settings_values(settings).get("Favourites"))
        program.process.kill()
        program.process.wait()
        program.out.close()
        if settings_values(settings).get("Favourites") != star:
            fail("the star was lost when the program was killed")
        end_by_signal(start(args, env, output))
        if settings_values(settings).get("Favourites") != star:
            fail("the star was lost at the start after the kill: %r" % settings_values(settings).get("Favourites"))
        print("favourites: a star reached the settings file with the browser open and survived SIGKILL")
    finally:
        if program is not None and program.process.poll() is None:
            program.process.kill()
            program.process.wait()
        shutil.rmtree(home, ignore_errors=True)


def check_keys_after_clicks(program, env, log, settle):
    """Return after clicks never reaches a header control. It used to re-click
    the control that a click (or the default focus) had focused: after turning
    a knob Return reset the sound through New, after the next-preset arrow it
    loaded the next preset, after Save As it reset the sound again. Driven
    with xdotool at 100 %, where the controls' places are fixed."""
    x, y = program.geometry()[:2]
    resets, loads = "Setting preset state to default", "Loading preset from"

    def click(px, py):
        xdotool(env, "mousemove", x + px, y + py, "click", 1)
        time.sleep(settle)

    def turn_knob_and_press_return():
        # CHORUS RATE, dragged up: the document is modified.
        xdotool(env, "mousemove", x + 230, y + 157, "mousedown", 1, "mousemove", x + 230, y + 140,
                "mousemove", x + 230, y + 120, "mouseup", 1)
        time.sleep(settle)
        counts = log_count(log, resets), log_count(log, loads)
        xdotool(env, "key", "Return")
        time.sleep(settle)
        return counts

    for what, act in (("turning a knob", None), ("the next-preset arrow", (316, 25)),
                      ("Save As, then Cancel", (503, 25))):
        if act is not None:
            loaded = log_count(log, loads)
            click(*act)
            if act == (316, 25) and not wait_until(lambda: log_count(log, loads) > loaded, 30):
                fail("a click on the next-preset arrow loaded nothing")
            if act == (503, 25):
                click(777, 400)  # the save page's Cancel
        counts = turn_knob_and_press_return()
        after = log_count(log, resets), log_count(log, loads)
        if after != counts:
            fail("Return after %s reset or loaded the sound (log: %d resets, %d loads, before %d, %d)"
                 % (what, after[0], after[1], counts[0], counts[1]))
        print("Return after %s: nothing" % what)


def check_name_dialogs_take_typed_names(program, env, home, settle):
    """New Folder and Rename Folder open with the keyboard focus in the name
    field: a typed name and Return create and rename the folder."""
    x, y = program.geometry()[:2]
    presets = os.path.join(home, ".local", "share", "Orvane", "Lyrant", "Presets")

    def click(px, py, button=1):
        xdotool(env, "mousemove", x + px, y + py, "click", button)
        time.sleep(settle)

    def menu_item_then_type(item_px, item_py, title, text):
        click(item_px, item_py)
        if subprocess.run(program.args.emulator + [program.args.xtool, "wait", title, "30"], env=env).returncode:
            fail("no dialog named %s appeared" % title)
        time.sleep(settle)
        xdotool(env, "type", "--delay", "50", text)
        xdotool(env, "key", "Return")

    click(186, 25)  # the program name opens the browser
    click(47, 107, 3)  # "User": New Folder is the menu's first item
    menu_item_then_type(100, 120, "New Folder Name", "Basses")
    if not wait_until(lambda: os.path.isdir(os.path.join(presets, "Basses")), 30):
        fail("New Folder: the typed name did not reach the name field (no folder Basses)")
    time.sleep(settle)
    click(60, 129, 3)  # "Basses", shown under "User": Rename Folder is the second item
    menu_item_then_type(100, 170, "Rename Folder", "Bass Sounds")
    if not wait_until(lambda: os.path.isdir(os.path.join(presets, "Bass Sounds")), 30):
        fail("Rename Folder: the typed name did not reach the name field")
    click(777, 400)  # Cancel closes the browser
    print("New Folder and Rename Folder took the typed names")


# ---- helpers of the screen checks (the tempo field, the meters, sizes)

# The effect editor's base size and its footer's tempo field (base pixels).
BASE_W, BASE_H = 818, 420
TEMPO_FIELD = (BASE_W - 161, BASE_H - 24, 64, 22)


def xdotool(env, *words):
    if shutil.which("xdotool") is None:
        fail("xdotool is not installed (scripts/deps.sh installs it)")
    r = subprocess.run(["xdotool"] + [str(w) for w in words], env=env, capture_output=True, text=True)
    if r.returncode != 0:
        fail("xdotool %s: %s" % (" ".join(str(w) for w in words), r.stderr.strip()))
    return r.stdout.strip()


def screen_pixels(args, env, x, y, w, h):
    """The screen's pixels in a rectangle: one string of RRGGBB groups per row."""
    r = subprocess.run(args.emulator + [args.xtool, "pixels", str(x), str(y), str(w), str(h)], env=env,
                       capture_output=True, text=True)
    if r.returncode != 0:
        fail("lyrant_xtool pixels: %s" % r.stderr.strip())
    return r.stdout.split("\n")[1:1 + h]


def differing_pixels(a, b):
    return sum(1 for ra, rb in zip(a, b) for i in range(0, len(ra), 6) if ra[i:i + 6] != rb[i:i + 6])


def editor_rect(program, x0, y0, w0, h0):
    """A rectangle of the editor in base pixels, on the screen at the window's scale."""
    x, y, w, _ = program.geometry()
    s = w / BASE_W
    return [int(x + x0 * s), int(y + y0 * s), max(1, int(w0 * s)), max(1, int(h0 * s))]


def log_count(log, text):
    return open(log, errors="replace").read().count(text) if os.path.exists(log) else 0


def set_setting(path, name, value):
    tree = ET.parse(path)
    root = tree.getroot()
    for v in root.iter("VALUE"):
        if v.attrib.get("name") == name:
            v.attrib["val"] = value
            break
    else:
        ET.SubElement(root, "VALUE", name=name, val=value)
    tree.write(path, encoding="UTF-8", xml_declaration=True)


def start_and_wait(args, env, output):
    program = Program(args, env, output)
    if subprocess.run(args.emulator + [args.xtool, "wait", WINDOW, "90"], env=env).returncode != 0:
        fail("no window named %s appeared" % WINDOW)
    wait_until(lambda: min(program.geometry()[2:]) >= 200, 30)
    time.sleep(1.0)
    return program


def inside_screen(rect, frame=(0, 0, 0, 0), screen=(1280, 1024)):
    """rect x y w h of a client window, frame left right top bottom."""
    x, y, w, h = rect
    left, right, top, bottom = frame
    return x - left >= 0 and y - top >= 0 and x + w + right <= screen[0] and y + h + bottom <= screen[1]


def check_meters_fall_silent(program, args, env, jack, log):
    """The JACK server shuts down while a tone plays through the program: the
    level meters fall to silence instead of freezing at the tone's level."""
    body = editor_rect(program, 0, 50, BASE_W, BASE_H - 50 - 24)
    quiet = screen_pixels(args, env, *body)
    probe = subprocess.Popen(args.emulator + [args.probe, WINDOW, "30"], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        if not wait_until(lambda: differing_pixels(quiet, screen_pixels(args, env, *body)) > 20, 15, 0.3):
            fail("the meters never showed the tone played into the program")
        time.sleep(0.5)
        lit = differing_pixels(quiet, screen_pixels(args, env, *body))
        notices = log_count(log, "No audio device is open")
        jack.stop()
        if not wait_until(lambda: log_count(log, "No audio device is open") > notices, 30):
            fail("no word in the log that no audio device is open after jackd ended")
        # Frames to repaint, on a slow machine too.
        wait_until(lambda: differing_pixels(quiet, screen_pixels(args, env, *body)) == 0, 10, 0.5)
        after = differing_pixels(quiet, screen_pixels(args, env, *body))
        print("meters: %d pixels lit by the tone, %d still lit after jackd ended" % (lit, after))
        if after != 0:
            fail("the level meters froze at the tone's level when the JACK server shut down "
                 "(%d pixels differ from silence)" % after)
    finally:
        probe.kill()
        probe.wait()


def check_jack_server_comes_back(program, args, env, log):
    """After the JACK server shut down, the log claims no device (it used to
    log the lost one as open, at "sample-rate: 0Hz buffer-size: 0"); once a
    server runs again under the same name, the chosen device opens again by
    itself, the line under the editor goes, and sound flows through it."""
    if not wait_until(lambda: "AUDIO no device open" in open(log, errors="replace").read(), 10):
        fail("after the JACK server shut down no AUDIO line says that no device is open")
    text = open(log, errors="replace").read()
    after = text[text.rfind("The JACK server shut down"):]
    if "sample-rate: 0Hz" in after or "buffer-size: 0" in after:
        fail("after the JACK server shut down the log claims a device: %s" % after[-300:])
    height = program.geometry()[3]
    jack = Jackd(env)
    try:
        opened = "AUDIO out: system 2 in: system 2 sample-rate: 48000Hz"
        if not wait_until(lambda: opened in open(log, errors="replace").read()[len(text):], 30):
            fail("the chosen JACK device did not open again when the server was back: %s"
                 % open(log, errors="replace").read()[len(text):][-400:])
        if not wait_until(lambda: program.geometry()[3] == height - 24, 10):
            fail("the line under the editor stayed after the JACK device opened again")
        r = subprocess.run(args.emulator + [args.probe, WINDOW, "2"], env=env, capture_output=True, text=True)
        m = re.search(r"rms-out ([0-9.]+) rms-in ([0-9.]+) frames (\d+)", r.stdout)
        if r.returncode != 0 or m is None:
            fail("the audio probe failed after the JACK server came back: %s %s" % (r.stdout, r.stderr))
        rms_out, rms_in = float(m.group(1)), float(m.group(2))
        if not rms_out > 0.1 * rms_in:
            fail("after the JACK server came back the program's outputs stay silent: %.5f for %.5f in"
                 % (rms_out, rms_in))
        print("JACK server back: the device opened again, audio out %.4f for %.4f in" % (rms_out, rms_in))
    finally:
        jack.stop()


def check_sizes_and_tempo_without_device(args, env, settings, log, output):
    """No audio device (jackd gone): a tempo typed into the footer stays; a
    stored scale far beyond the screen gives a window inside it."""
    set_setting(settings, "FxAppUiScale", "1e9")
    notices = log_count(log, "No audio device is open")
    program = start_and_wait(args, env, output)
    rect = program.geometry()
    print("window with FxAppUiScale=1e9: %s" % rect)
    if not inside_screen(rect):
        fail("a stored scale of 1e9 gives a window beyond the 1280x1024 screen: %s" % rect)
    if not wait_until(lambda: log_count(log, "No audio device is open") > notices, 20):
        print("SKIPPED (tempo without a device): an audio device opened on this machine")
        program.close_and_wait()
        return

    field = editor_rect(program, *TEMPO_FIELD)
    away = (max(0, rect[0] - 5), max(0, rect[1] - 5))

    def shown():
        return screen_pixels(args, env, *field)

    def type_tempo(text):
        xdotool(env, "mousemove", field[0] + field[2] * 3 // 4, field[1] + field[3] // 2)
        time.sleep(0.3)
        xdotool(env, "click", "1")
        time.sleep(1.0)
        xdotool(env, "type", "--delay", "60", text)
        xdotool(env, "key", "Return")
        # Away from the field: its hover colours go.
        xdotool(env, "mousemove", *away)

    # At a fractional scale a repaint may leave a pixel or two at the edge
    # unlike the first paint: a few differing pixels count as the same text.
    xdotool(env, "mousemove", *away)
    time.sleep(1.0)
    at120 = shown()
    type_tempo("140")
    wait_until(lambda: differing_pixels(at120, shown()) >= 20, 10, 0.3)
    time.sleep(1.0)
    at140 = shown()
    changed = differing_pixels(at120, at140)
    if changed < 20:
        fail("a tempo typed with no audio device open was dropped (the field still shows 120.00)")
    time.sleep(1.0)
    if differing_pixels(at140, shown()) > changed // 10:
        fail("the typed tempo did not stay")
    type_tempo("120")
    if not wait_until(lambda: differing_pixels(at120, shown()) <= changed // 10, 10, 0.3):
        fail("typing 120 again does not show what the field showed at the start")
    print("tempo typed with no audio device open: kept")
    program.close_and_wait()


def frame_extents(env, window_id):
    """left, right, top, bottom of the frame a window manager put around a window."""
    r = subprocess.run(["xprop", "-id", window_id, "_NET_FRAME_EXTENTS"], env=env, capture_output=True, text=True)
    m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", r.stdout)
    return tuple(int(v) for v in m.groups()) if m else None


class PrivateXServer:
    """An X server of the test's own (Xvfb on a free display from :200 to
    :259, or in the range LYRANT_TEST_DISPLAYS names, such as "160-169").

    Never the first free display: with none running that is :0, where every
    other test process without DISPLAY lands (the framework falls back to
    ":0"), and loses its connection when this server stops."""

    def __init__(self, env, size):
        self.process = None
        first, last = (int(n) for n in os.environ.get("LYRANT_TEST_DISPLAYS", "200-259").split("-"))
        # While every display of the range is taken (by the other tests'
        # servers), it waits for one to come free.
        give_up = time.monotonic() + 120
        while self.process is None and time.monotonic() < give_up:
            for candidate in range(first, last + 1):
                if os.path.exists("/tmp/.X%d-lock" % candidate) or os.path.exists("/tmp/.X11-unix/X%d" % candidate):
                    continue
                read, write = os.pipe()
                process = subprocess.Popen(["Xvfb", ":%d" % candidate, "-displayfd", str(write), "-screen", "0",
                                            "%dx%dx24" % size, "-nolisten", "tcp"], pass_fds=(write,),
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                os.close(write)
                with os.fdopen(read) as f:
                    number = f.readline().strip()
                if number:
                    self.process = process
                    break
                process.wait()
            else:
                time.sleep(0.2)
        if self.process is None:
            fail("Xvfb did not start on a display from :%d to :%d" % (first, last))
        self.env = dict(env, DISPLAY=":" + number)
        self.env.pop("XAUTHORITY", None)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def menu_open(env):
    """Whether a pop-up menu window (the framework names it "menu") is mapped."""
    r = subprocess.run(["xwininfo", "-root", "-children"], env=env, capture_output=True, text=True)
    return '"menu"' in r.stdout


def click_opens_a_menu(env, x, y):
    # One move-and-click, as a hand does it: the window manager's notice of
    # the pointer coming in then arrives while the menu is open.
    xdotool(env, "mousemove", x, y, "click", "1")
    opened = wait_until(lambda: menu_open(env), 5, 0.2)
    # A menu the framework closed at once is gone again by now.
    time.sleep(0.5)
    opened = opened and menu_open(env)
    if opened:
        xdotool(env, "key", "Escape")
        wait_until(lambda: not menu_open(env), 5, 0.2)
    return opened


def check_fit_under_window_manager(args, env, settings, output):
    """Under a window manager (openbox), on the 1600x1000 screen where it was
    seen, with a stored scale far beyond the screen: the main window and the
    Preferences dialog, frames included, lie inside the screen, at the sizes
    they asked for (the dialog 600 x 640 scaled, not squeezed; windows mapped
    before they had their size were taken over at 128 x 128, and sometimes
    given that size back)."""
    if shutil.which("openbox") is None:
        fail("openbox is not installed (scripts/deps.sh installs it)")
    screen = (1600, 1000)
    server = PrivateXServer(env, screen)
    env = server.env
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not wait_until(lambda: "window id" in subprocess.run(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True, text=True).stdout, 20):
            fail("openbox did not start")
        set_setting(settings, "FxAppUiScale", "1e9")
        program = start_and_wait(args, env, output)
        main_id = xdotool(env, "search", "--onlyvisible", "--name", "^%s$" % WINDOW).split()[0]
        wait_until(lambda: frame_extents(env, main_id) is not None, 10)
        frame = frame_extents(env, main_id) or (0, 0, 0, 0)
        rect = program.geometry()
        print("under openbox: main window %s, frame %s" % (rect, frame))
        if not inside_screen(rect, frame, screen):
            fail("under a window manager the zoomed main window (frame included) leaves the screen: %s %s"
                 % (rect, frame))
        # The editor keeps its shape: 818 x 420 scaled, and the notice line under it.
        if rect[2] < BASE_W or abs(rect[2] * BASE_H - (rect[3] - 24) * BASE_W) > BASE_W * 2:
            fail("under a window manager the main window is %dx%d, not the editor's size" % (rect[2], rect[3]))
        # The click that focuses and raises the window opens the gear's menu
        # (openbox's notice of it closed the menu at once). The window has
        # been up a while, as a person's is: a click within the first seconds
        # brought no notice.
        time.sleep(4.0)
        gear = editor_rect(program, BASE_W - 14, 25, 1, 1)
        if not click_opens_a_menu(env, gear[0], gear[1]):
            fail("under a window manager the first click on the gear opened no menu")
        # A click on the editor's empty background gives it the keyboard.
        xdotool(env, "windowactivate", "--sync", main_id)
        spot = editor_rect(program, BASE_W // 2, 60, 1, 1)
        xdotool(env, "mousemove", spot[0], spot[1])
        xdotool(env, "click", "1")
        time.sleep(0.5)
        xdotool(env, "key", "ctrl+comma")
        if subprocess.run(args.emulator + [args.xtool, "wait", "Preferences", "20"], env=env).returncode != 0:
            fail("Ctrl+, opened no Preferences window")
        prefs_id = xdotool(env, "search", "--onlyvisible", "--name", "^Preferences$").split()[0]
        wait_until(lambda: frame_extents(env, prefs_id) is not None, 10)
        time.sleep(1.0)
        prefs_frame = frame_extents(env, prefs_id) or (0, 0, 0, 0)
        prefs = [int(v) for v in program.xtool("geometry", "Preferences").split()]
        print("under openbox: Preferences %s, frame %s" % (prefs, prefs_frame))
        if shutil.which("import"):
            subprocess.run(["import", "-window", "root", os.path.join(args.renders, "openbox-preferences.png")],
                           env=env, check=False)
        # Appearance (the second tab in the program), then the Theme list opens
        # at the first click.
        s = prefs[2] / 600.0
        xdotool(env, "mousemove", int(prefs[0] + 100 * s), int(prefs[1] + 46 * s))
        xdotool(env, "click", "1")
        time.sleep(4.0)
        if not click_opens_a_menu(env, int(prefs[0] + 240 * s), int(prefs[1] + 279 * s)):
            fail("under a window manager the Theme list in Preferences opened no menu at the first click")
        if not inside_screen(prefs, prefs_frame, screen):
            fail("under a window manager the Preferences dialog (frame included) leaves the screen: %s %s"
                 % (prefs, prefs_frame))
        # The dialog is 600 x 640 at the editor's scale, or as far as it fits.
        if prefs[2] < 600 or abs(prefs[2] * 640 - prefs[3] * 600) > 640 * 2:
            fail("under a window manager the Preferences dialog is %dx%d, not 600x640 scaled" % (prefs[2], prefs[3]))
        xdotool(env, "key", "Escape")
        wait_until(lambda: subprocess.run(args.emulator + [args.xtool, "geometry", "Preferences"], env=env,
                                          capture_output=True).returncode != 0, 10)
        program.close_and_wait()
    finally:
        wm.terminate()
        try:
            wm.wait(10)
        except subprocess.TimeoutExpired:
            wm.kill()
            wm.wait()
        server.stop()


# ---- a home the program cannot write in, and the end of the X display (as a
# user without root rights: root may write anywhere)

FILES_NOTICE = "6b4e12"  # the amber line under the editor that names what cannot be saved


def plain_user():
    """The command prefix and ids of a user without root rights: nobody when
    the test runs as root; None when none can be had."""
    if os.geteuid() != 0:
        return [], os.getuid(), os.getgid()
    if shutil.which("setpriv") is None:
        return None
    import pwd
    try:
        entry = pwd.getpwnam("nobody")
    except KeyError:
        return None
    return (["setpriv", "--reuid=%d" % entry.pw_uid, "--regid=%d" % entry.pw_gid, "--clear-groups"],
            entry.pw_uid, entry.pw_gid)


class PlainRun:
    """The program as that user, its stderr kept apart."""

    def __init__(self, args, prefix, env, err_path):
        self.err_path = err_path
        self.out = open(err_path, "wb")
        self.process = subprocess.Popen(prefix + args.emulator + [args.program], env=env,
                                        stdout=subprocess.DEVNULL, stderr=self.out)

    def stderr(self):
        return open(self.err_path, "rb").read().decode("utf-8", "replace")

    def wait(self, seconds):
        try:
            rc = self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            self.out.close()
            return None
        self.out.close()
        return rc


def plain_env(env, display_env, home):
    """A user's environment: no XDG folders set (the home decides), no JACK
    server of the test's (it belongs to root)."""
    env = dict(env, DISPLAY=display_env["DISPLAY"], HOME=home)
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XAUTHORITY", "JACK_DEFAULT_SERVER"):
        env.pop(name, None)
    env["JACK_NO_START_SERVER"] = "1"
    return env


def start_plain(args, prefix, env, err_path):
    run = PlainRun(args, prefix, env, err_path)
    if subprocess.run(args.emulator + [args.xtool, "wait", WINDOW, "90"], env=env).returncode != 0:
        run.process.kill()
        run.wait(10)
        fail("no window named %s appeared: %s" % (WINDOW, run.stderr()[-600:]))
    geometry = lambda: [int(v) for v in subprocess.run(args.emulator + [args.xtool, "geometry", WINDOW], env=env,
                                                        capture_output=True, text=True).stdout.split()]
    wait_until(lambda: min(geometry()[2:]) >= 200, 30)
    time.sleep(1.5)
    return run, geometry


def shot(args, env, name, rect=None):
    if shutil.which("import") is None:
        return
    os.makedirs(args.renders, exist_ok=True)
    crop = ["-crop", "%dx%d+%d+%d" % (rect[2], rect[3], rect[0], rect[1])] if rect else []
    subprocess.run(["import", "-window", "root"] + crop + [os.path.join(args.renders, name)], env=env, check=False)


def unwritable_home_folders(args, env):
    """A home the user cannot write in (~/.config at 555, ~ itself at 555) or
    whose name is not UTF-8: the start says on stderr and in an amber line
    under the editor what cannot be saved and why (it used to say nothing);
    the close button's question is shown (a picture of it is kept: with ~ at
    555 it says that the sound will be lost instead of advising a preset that
    cannot be saved); SIGTERM quits with status 0 and says on stderr that the
    sound was not kept."""
    user = plain_user()
    if user is None:
        print("SKIPPED the unwritable home: no user without root rights (setpriv, nobody)")
        return
    prefix, uid, gid = user
    base = tempfile.mkdtemp(prefix="lyrant-home-")
    os.chmod(base, 0o755)
    server = PrivateXServer(env, (1280, 1024))
    try:
        def config_read_only(home):
            os.makedirs(os.path.join(home, ".config"))
            os.chown(os.path.join(home, ".config"), uid, gid)
            os.chmod(os.path.join(home, ".config"), 0o555)
            return ["settings", "log", "sound"], "~/.config is read-only for you"

        def home_read_only(home):
            os.chmod(home, 0o555)
            return ["settings", "log", "sound", "presets"], "your home folder %s is read-only for you" % home

        def home_not_utf8(home):
            return ["settings", "log", "sound", "presets"], "your home folder %s has a name that is not UTF-8" % home.replace(
                "\udce9", "\\xe9")

        for name, leaf, make in (("config-read-only", "config", config_read_only),
                                 ("home-read-only", "home", home_read_only),
                                 ("home-not-utf8", os.fsdecode(b"caf\xe9"), home_not_utf8)):
            home = os.path.join(base, leaf)
            os.mkdir(home)
            os.chown(home, uid, gid)
            what, why = make(home)
            program_env = plain_env(env, server.env, home)
            run, geometry = start_plain(args, prefix, program_env, os.path.join(base, name + ".txt"))
            said = run.stderr()
            names = {"settings": "settings", "log": "log", "sound": "sound kept for the next start",
                     "presets": "presets"}
            for item in what:
                line = ("Cannot save presets in " if item == "presets" else "Cannot save the %s in " % names[item])
                if not any(l.startswith("lyrant: " + line) and l.endswith(": " + why + ".")
                           for l in said.splitlines()):
                    fail("%s: stderr does not say that the %s cannot be saved because %s:\n%s"
                         % (name, item, why, said))
            x, y, w, h = geometry()

            def amber_rows():
                return [row[12:18] for row in screen_pixels(args, program_env, x, y, 3, h)].count(FILES_NOTICE)
            wait_until(lambda: amber_rows() >= 20, 30, 0.5)
            amber = amber_rows()
            if amber < 20:
                fail("%s: no line under the editor says what cannot be saved (%d amber rows)" % (name, amber))
            shot(args, program_env, "standalone-home-%s.png" % name, (x, y, w, h))
            # The close button asks first (the sound cannot be kept).
            subprocess.run(args.emulator + [args.xtool, "close", WINDOW], env=program_env)
            if not wait_until(lambda: len(subprocess.run(
                    ["xdotool", "search", "--onlyvisible", "--name", "^%s$" % WINDOW], env=program_env,
                    capture_output=True, text=True).stdout.split()) >= 2, 30):
                fail("%s: the close button asked nothing although the sound cannot be kept" % name)
            time.sleep(1.5)
            shot(args, program_env, "standalone-home-%s-close.png" % name)
            if run.process.poll() is not None:
                fail("%s: the program quit at the close button without keeping the sound" % name)
            run.process.send_signal(signal.SIGTERM)
            rc = run.wait(60)
            if rc != 0:
                fail("%s: SIGTERM ended the program with status %s" % (name, rc))
            said = run.stderr()
            if "lyrant: your sound was not kept for the next start: " not in said:
                fail("%s: after SIGTERM stderr does not say that the sound was not kept:\n%s" % (name, said))
            print("%s: stderr and the line under the editor say why; SIGTERM said the sound was not kept" % name)
            print("  " + "\n  ".join(said.strip().splitlines()))
    finally:
        server.stop()
        for root, folders, _ in os.walk(base):
            for folder in folders:
                os.chmod(os.path.join(root, folder), 0o755)
        shutil.rmtree(base, ignore_errors=True)


def latin1_presets_folder_in_the_log(args, env):
    """A presets folder below a folder named in Latin-1 (XDG_DATA_HOME=~/d\\xe9):
    stderr and the log name it with the byte written once as \\xe9 (the log
    wrote "d\\\\xe9": the line was escaped for stderr, then again by the log)."""
    user = plain_user()
    if user is None:
        print("SKIPPED the Latin-1 presets folder: no user without root rights (setpriv, nobody)")
        return
    prefix, uid, gid = user
    home = tempfile.mkdtemp(prefix="lyrant-latin1-data-")
    os.chmod(home, 0o755)
    os.chown(home, uid, gid)
    server = PrivateXServer(env, (1280, 1024))
    try:
        program_env = plain_env(env, server.env, home)
        program_env["XDG_DATA_HOME"] = os.path.join(home, os.fsdecode(b"d\xe9"))
        run, _ = start_plain(args, prefix, program_env, os.path.join(home + "-stderr.txt"))
        run.process.send_signal(signal.SIGTERM)
        if run.wait(60) != 0:
            fail("the program with a Latin-1 presets folder did not end cleanly at SIGTERM")
        log = open(os.path.join(home, ".config", ".logs", "Orvane", "Lyrant.log"), "rb").read().decode("utf-8",
                                                                                                          "replace")
        said = run.stderr()
        line = "Cannot save presets in %s/d\\xe9/Orvane/Lyrant/Presets: ~/d\\xe9 has a name that is not UTF-8" % home
        print("stderr: " + said.strip().replace("\n", "\n  "))
        print("log: " + "".join(l for l in log.splitlines(True) if "Cannot save presets" in l).strip())
        if "lyrant: " + line + "." not in said:
            fail("stderr does not name the Latin-1 presets folder as %r:\n%s" % (line, said))
        if line not in log or "\\\\xe9" in log:
            fail("the log does not name the Latin-1 presets folder with \\xe9 written once:\n%s" % log)
    finally:
        server.stop()
        shutil.rmtree(home, ignore_errors=True)
        if os.path.exists(home + "-stderr.txt"):
            os.remove(home + "-stderr.txt")


def display_end_keeps_the_sound(args, env):
    """The X server ends under the program (a desktop session ending, X
    crashing; here the test's own Xvfb is killed): the sound changed since the
    start is kept for the next start, the log and stderr say so, and the
    program ends with status 1. It used to end at once, keeping nothing and
    saying nothing."""
    user = plain_user()
    if user is None:
        print("SKIPPED the end of the display: no user without root rights (setpriv, nobody)")
        return
    prefix, uid, gid = user
    home = tempfile.mkdtemp(prefix="lyrant-display-end-")
    os.chown(home, uid, gid)
    state = os.path.join(home, ".config", "Orvane", "Lyrant-standalone.state")
    server = PrivateXServer(env, (1280, 1024))
    try:
        program_env = plain_env(env, server.env, home)
        run, geometry = start_plain(args, prefix, program_env, os.path.join(home, "first.txt"))
        run.process.send_signal(signal.SIGTERM)
        if run.wait(60) != 0:
            fail("the first start did not quit cleanly on SIGTERM: %s" % run.stderr()[-600:])
        before = read_state(state)
        run, geometry = start_plain(args, prefix, program_env, os.path.join(home, "second.txt"))
        x, y = geometry()[:2]
        # CHORUS RATE, dragged up (the editor at 100 %).
        settle = 3.0 if args.emulator else 1.0
        xdotool(program_env, "mousemove", x + 230, y + 157, "mousedown", 1, "mousemove", x + 230, y + 140,
                "mousemove", x + 230, y + 120, "mouseup", 1)
        time.sleep(settle)
        mark = len(log_of(home))
        server.stop()
        rc = run.wait(60)
        if rc is None:
            fail("the program did not end within 60 s of its X server")
        said = run.stderr()
        text = log_of(home)[mark:]
        print("X server gone: status %d, stderr: %s" % (rc, said.strip()))
        if "The X display %s is gone (its server ended): quitting, keeping the sound" % server.env["DISPLAY"] \
                not in text or "Last state saved to " + state not in text:
            fail("the log does not say that the display ended and the sound was kept: %s" % text[-600:])
        if "is gone (its server ended); quitting, your sound is kept for the next start" not in said:
            fail("stderr does not say that the display ended and the sound was kept")
        if rc != 1:
            fail("the program ended with status %d after its display, not 1" % rc)
        if read_state(state) == before:
            fail("the sound changed before the X server ended was not kept")
        print("X server gone: the changed sound was kept, the log and stderr say so")
    finally:
        server.stop()
        shutil.rmtree(home, ignore_errors=True)


# ---- a burst of favourites, quitting while the browser previews, a full disk

def user_presets(disk, names, default):
    """Presets in the user folder of a test home (all at their defaults), the
    settings naming `default` as the default preset: the browser opens on that
    folder, its presets listed by name, 22 pixels a row from y 41."""
    presets = os.path.join(disk, "data", "Orvane", "Lyrant", "Presets")
    os.makedirs(presets, exist_ok=True)
    for name in names:
        with open(os.path.join(presets, name + ".xml"), "w") as f:
            f.write('<Program Version="6" Application="Lyrant" Name="%s"><Parameters/></Program>' % name)
    settings = os.path.join(disk, "config", "Orvane", "Lyrant.xml")
    seed_settings(settings)
    for key in ("DefaultPresetFX", "DefaultPreset"):
        set_setting(settings, key, "[User]/%s.xml" % default)
    return settings


def star_preset(env, x, y, row, settle):
    """The browser's preset in `row` of the list's left column (a grid of two
    columns: the first, third, ... preset by name): its menu's first item,
    Add to Favourites."""
    xdotool(env, "mousemove", x + 290, y + 41 + 22 * row, "click", 3)
    time.sleep(settle)
    xdotool(env, "mousemove", x + 365, y + 55 + 22 * row, "click", 1)


def favourites_burst_survives_a_kill(args, env):
    """Seven presets starred about 2 s apart with the browser open, SIGKILL
    14 s after the first star: the first stars are in the settings file (the
    save waits at most its delay after the first change not saved yet). The
    delay used to start again at each change: the file had no Favourites."""
    home, disk = fresh_home("lyrant-favourites-burst-")
    env = program_env(env, home, disk)
    listed = ["Star%02d" % n for n in range(1, 15)]
    settings = user_presets(disk, listed, listed[0])
    names = listed[::2]  # the left column
    program = None
    try:
        program = start(args, env, os.path.join(home, "output.txt"))
        settle = 3.0 if args.emulator else 1.0
        time.sleep(settle)
        x, y = program.geometry()[:2]
        xdotool(env, "mousemove", x + 186, y + 25, "click", 1)  # the program name opens the browser
        time.sleep(settle)
        first = time.monotonic()
        for row in range(len(names)):
            time.sleep(max(0.0, first + 2.0 * row - time.monotonic()))
            star_preset(env, x, y, row, 0.5)
        time.sleep(max(0.0, first + 14.0 - time.monotonic()))
        program.process.kill()
        program.process.wait()
        program.out.close()
        kept = [u for u in settings_values(settings).get("Favourites", "").split(",") if u]
        print("favourites burst: after SIGKILL 14 s after the first of 7 stars the file holds %s" % kept)
        for name in names[:3]:
            if "[User]/%s.xml" % name not in kept:
                fail("a star made %d s before the kill is not in the settings file (Favourites: %s)"
                     % (14 - 2 * names.index(name), kept))
    finally:
        if program is not None and program.process.poll() is None:
            program.process.kill()
            program.process.wait()
        shutil.rmtree(home, ignore_errors=True)


def state_name(text):
    m = re.search(r'<Program\b[^>]*\sName="([^"]*)"', text)
    return m.group(1) if m else None


def quitting_while_the_browser_previews(args, env):
    """A knob turned on the preset Beta ("Beta*"), Ctrl+O, one click on Alpha
    (a preview, no OK), then the close button or SIGTERM: the kept sound is
    the edited Beta, what Cancel would have brought back. The previewed
    preset used to be kept and the edit lost."""
    settle = 3.0 if args.emulator else 1.0
    for how in ("the close button", "SIGTERM"):
        home, disk = fresh_home("lyrant-preview-quit-")
        env_ = program_env(env, home, disk)
        output = os.path.join(home, "output.txt")
        state = os.path.join(disk, "config", "Orvane", "Lyrant-standalone.state")
        user_presets(disk, ["Alpha", "Beta"], "Beta")
        program = None
        try:
            # Beta as it loads, untouched: the sound kept by a first quit.
            end_by_signal(start(args, env_, output))
            untouched = read_state(state)
            if state_name(untouched) != "Beta":
                fail("the first start did not load the default preset Beta: %s" % state_name(untouched))
            program = start(args, env_, output)
            time.sleep(settle)
            x, y = program.geometry()[:2]
            # CHORUS RATE, dragged up.
            xdotool(env_, "mousemove", x + 230, y + 157, "mousedown", 1, "mousemove", x + 230, y + 140,
                    "mousemove", x + 230, y + 120, "mouseup", 1)
            time.sleep(settle)
            loads = log_of(home).count("Loading preset from")
            xdotool(env_, "key", "ctrl+o")
            time.sleep(settle)
            xdotool(env_, "mousemove", x + 290, y + 41, "click", 1)  # Alpha, the first preset listed
            if not wait_until(lambda: log_of(home).count("Loading preset from") > loads, 30):
                fail("a click on Alpha in the browser previewed nothing")
            time.sleep(settle)
            if how == "SIGTERM":
                end_by_signal(program)
            else:
                program.close_and_wait()
            kept = read_state(state)
            print("quit by %s while Alpha was previewed: kept %s, %s" %
                  (how, state_name(kept), "edited" if kept != untouched else "as loaded"))
            if state_name(kept) != "Beta":
                fail("quitting by %s while the browser previewed Alpha kept %s, not the edited Beta"
                     % (how, state_name(kept)))
            if kept == untouched:
                fail("quitting by %s while the browser previewed Alpha lost the edit to Beta" % how)
            if "A browser previews a preset: keeping the sound from before it opened" not in log_of(home):
                fail("the log does not say that the sound from before the browser was kept")
        finally:
            if program is not None and program.process.poll() is None:
                program.process.kill()
                program.process.wait()
            shutil.rmtree(home, ignore_errors=True)


def ab_parked_edit_survives_a_restart(args, env):
    """U1 loaded, a knob turned ("U1*"), A/B (U1 shown, the edit parked), then
    the close button or SIGTERM: after a start the window shows U1 unmarked,
    and A/B brings the edit back ("U1*"), kept by the next quit. The parked
    edit used to be lost at quit, and A/B then did nothing."""
    settle = 3.0 if args.emulator else 1.0
    for how in ("the close button", "SIGTERM"):
        home, disk = fresh_home("lyrant-ab-restart-")
        env_ = program_env(env, home, disk)
        output = os.path.join(home, "output.txt")
        state = os.path.join(disk, "config", "Orvane", "Lyrant-standalone.state")
        user_presets(disk, ["U1"], "U1")
        program = None
        try:
            program = start(args, env_, output)
            time.sleep(settle)
            x, y = program.geometry()[:2]
            # CHORUS RATE, dragged up; then A/B in the header.
            xdotool(env_, "mousemove", x + 230, y + 157, "mousedown", 1, "mousemove", x + 230, y + 140,
                    "mousemove", x + 230, y + 120, "mouseup", 1)
            time.sleep(settle)
            xdotool(env_, "mousemove", x + 407, y + 25, "click", 1)
            time.sleep(settle)
            if how == "SIGTERM":
                end_by_signal(program)
            else:
                program.close_and_wait()
            kept = read_state(state)
            if state_name(kept) != "U1" or 'Modified="0"' not in kept:
                fail("quitting by %s with U1's edit parked by A/B kept %s, not U1 unmarked" % (how, state_name(kept)))
            if "<Parked>" not in kept:
                fail("quitting by %s with U1's edit parked by A/B lost the parked edit" % how)
            program = start(args, env_, output)
            time.sleep(settle)
            x, y, w, h = program.geometry()
            xdotool(env_, "mousemove", x + 407, y + 25, "click", 1)
            time.sleep(settle)
            xdotool(env_, "mousemove", x + w // 2, y + h - 5)
            time.sleep(0.5)
            shot(args, env_, "standalone-ab-after-restart-%s.png" % ("close" if how != "SIGTERM" else "sigterm"),
                 (x, y, w, 60))
            end_by_signal(program)
            again = read_state(state)
            print("quit by %s with an edit parked by A/B, A/B after the restart: kept %s, %s" %
                  (how, state_name(again), "edited" if 'Modified="1"' in again else "unmarked"))
            if state_name(again) != "U1" or 'Modified="1"' not in again:
                fail("after a quit by %s, A/B did not bring back U1's parked edit" % how)
        finally:
            if program is not None and program.process.poll() is None:
                program.process.kill()
                program.process.wait()
            shutil.rmtree(home, ignore_errors=True)


def full_disk_as_a_user(args, env):
    """Settings, sound and presets on a full 1 MB disk, the program run as a
    user without root rights: a preset starred there cannot reach the settings
    file, and stderr and the amber line under the editor say so (it used to
    be lost without a word); the close button's question does not advise a
    preset (that save failed with "the disk is full"), the log says why; the
    old settings file stays whole; SIGTERM quits with status 0."""
    user = plain_user()
    home, disk = fresh_home("lyrant-full-disk-user-")
    mounted = user is not None and os.geteuid() == 0 and mount(
        "-t", "tmpfs", "-o", "size=1m,mode=755,uid=%d,gid=%d" % (user[1], user[2]), "tmpfs", disk)
    server = None
    run = None
    try:
        if not mounted:
            print("SKIPPED the full disk as a user: a tmpfs cannot be mounted or no user without root rights")
            return
        prefix, uid, gid = user
        settings = user_presets(disk, ["Star"], "Star")
        for root, folders, files in os.walk(home):
            for name in folders + files + ["."]:
                os.chown(os.path.join(root, name), uid, gid)
        server = PrivateXServer(env, (1280, 1024))
        program_env = plain_env(env, server.env, home)
        program_env.update(XDG_CONFIG_HOME=os.path.join(disk, "config"), XDG_DATA_HOME=os.path.join(disk, "data"))
        err = os.path.join(home, "stderr.txt")
        run, geometry = start_plain(args, prefix, program_env, err)
        settle = 3.0 if args.emulator else 1.0
        time.sleep(4.0)  # the window's place, saved 3 s after it was set
        before = open(settings, "rb").read()
        filler = os.open(os.path.join(disk, "filler"), os.O_WRONLY | os.O_CREAT, 0o644)
        try:
            while os.write(filler, b"\0" * 4096) > 0:
                pass
        except OSError:
            pass
        os.close(filler)
        x, y, w, h = geometry()
        xdotool(program_env, "mousemove", x + 186, y + 25, "click", 1)  # the program name opens the browser
        time.sleep(settle)
        star_preset(program_env, x, y, 0, settle)
        said = "lyrant: a change to your settings could not be saved in %s (the disk is full)" % settings
        if not wait_until(lambda: said in run.stderr(), 30):
            fail("a star on a full disk was lost without a word on stderr:\n%s" % run.stderr())
        xdotool(program_env, "mousemove", x + 777, y + 400, "click", 1)  # Cancel closes the browser
        time.sleep(settle)
        x, y, w, h = geometry()

        def amber_rows():
            return [row[12:18] for row in screen_pixels(args, program_env, x, y, 3, h)].count(FILES_NOTICE)
        if not wait_until(lambda: amber_rows() >= 20, 30, 0.5):
            fail("no line under the editor says that the star could not be saved (%d amber rows)" % amber_rows())
        shot(args, program_env, "standalone-full-disk-settings.png", (x, y, w, h))
        mark = len(log_of(home))
        subprocess.run(args.emulator + [args.xtool, "close", WINDOW], env=program_env)
        if not wait_until(lambda: "Asking before quitting without keeping the sound" in log_of(home)[mark:], 30):
            fail("the close button asked nothing on a full disk: %s" % log_of(home)[mark:][-600:])
        asked = log_of(home)[mark:]
        if "it cannot be saved as a preset either (" not in asked or "is on a full disk (" not in asked:
            fail("on a full disk the close question advises a preset: %s" % asked[-600:])
        time.sleep(1.5)
        shot(args, program_env, "standalone-full-disk-close.png")
        run.process.send_signal(signal.SIGTERM)
        rc = run.wait(60)
        if rc != 0:
            fail("SIGTERM on a full disk ended the program with status %s" % rc)
        if open(settings, "rb").read() != before:
            fail("the settings file changed on the full disk")
        print("full disk as a user: stderr and the amber line said that the star was not saved; "
              "the close question advised no preset")
        print("  " + "\n  ".join(run.stderr().strip().splitlines()))
    finally:
        if run is not None and run.process.poll() is None:
            run.process.kill()
            run.wait(10)
        if server is not None:
            server.stop()
        if mounted:
            subprocess.run(["umount", "-l", disk])
        shutil.rmtree(home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--xtool", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--renders", required=True)
    parser.add_argument("--emulator", default="", help="command line that runs the built programs")
    args = parser.parse_args()
    args.emulator = shlex.split(args.emulator)

    if shutil.which("jackd") is None:
        print("SKIPPED: jackd is not installed (package jackd2)")
        return SKIP
    if not os.environ.get("DISPLAY"):
        fail("no X display (run under xvfb-run -a)")

    home = tempfile.mkdtemp(prefix="lyrant-program-")
    env = dict(os.environ)
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"))
    settings = os.path.join(home, ".config", "Orvane", "Lyrant.xml")
    log = os.path.join(home, ".config", ".logs", "Orvane", "Lyrant.log")
    output = os.path.join(home, "program-output.txt")
    jack = Jackd(env)
    try:
        # A client built like the program (same word size, same emulator)
        # must reach the server, or there is nothing to test here.
        probe_ok = wait_until(lambda: subprocess.run(
            args.emulator + [args.probe, "--reach"], env=env, capture_output=True).returncode == 0, 15, 0.3)
        if not probe_ok:
            print("SKIPPED: a JACK client like the program cannot reach jackd "
                  "(a 64-bit jackd and 32-bit clients under an emulator do not talk)")
            return SKIP
        seed_settings(settings)

        # ---- first start, on a fresh X server: no window manager has made its
        # atoms yet (the framework only looks them up); one starts after the
        # program, and its close button must still close the window cleanly.
        program = Program(args, env, output)
        if not subprocess.run(args.emulator + [args.xtool, "wait", WINDOW, "90"], env=env).returncode == 0:
            fail("no window named %s appeared" % WINDOW)
        subprocess.run(args.emulator + [args.xtool, "atoms"], env=env, check=True)
        # The window maps first and takes the editor's size right after.
        wait_until(lambda: min(program.geometry()[2:]) >= 200, 30)
        x, y, w, h = program.geometry()
        if w < 200 or h < 200:
            fail("the window is %dx%d: no editor shown" % (w, h))
        os.makedirs(args.renders, exist_ok=True)
        png = os.path.join(args.renders, "standalone-main-window.png")
        time.sleep(1.0)
        if shutil.which("import"):
            subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), png],
                           env=env, check=False)
        presets = os.path.join(env["XDG_DATA_HOME"], "Orvane", "Lyrant", "Presets")
        if not os.path.isdir(presets):
            fail("the presets folder %s was not made at the first start" % presets)
        if not wait_until(lambda: os.path.exists(log) and "AUDIO out: system" in open(log, errors="replace").read(), 30):
            fail("no AUDIO line for the JACK device in the log")
        text = open(log, errors="replace").read()
        if "No audio device is open" in text:
            fail("the program says no audio device is open although jackd runs")

        r = subprocess.run(args.emulator + [args.probe, WINDOW, "2"], env=env, capture_output=True, text=True)
        m = re.search(r"rms-out ([0-9.]+) rms-in ([0-9.]+) frames (\d+)", r.stdout)
        if r.returncode != 0 or m is None:
            fail("the audio probe failed: %s %s" % (r.stdout, r.stderr))
        rms_out, rms_in, frames = float(m.group(1)), float(m.group(2)), int(m.group(3))
        print("audio through the program: in %.4f, out %.4f RMS over %d frames" % (rms_in, rms_out, frames))
        if frames < 48000:
            fail("jackd's dummy backend ran only %d frames in 2 s" % frames)
        if not rms_out > 0.1 * rms_in:
            fail("the program's outputs stay (nearly) silent: %.5f for %.5f in" % (rms_out, rms_in))

        program.xtool("move", WINDOW, "123", "77")
        if not wait_until(lambda: program.geometry()[:2] == [123, 77], 10):
            fail("the window did not move: %s" % program.geometry())
        time.sleep(0.5)
        program.close_and_wait()

        values = settings_values(settings)
        if values.get("WindowX") != "123" or values.get("WindowY") != "77":
            fail("the position was not stored: %s, %s" % (values.get("WindowX"), values.get("WindowY")))
        if 'deviceType="JACK"' not in values.get("AudioSetup", ""):
            fail("the audio setup was not kept: %r" % values.get("AudioSetup"))
        text = open(log, errors="replace").read()
        if not text.rstrip().endswith("Closing log file"):
            fail("the log does not end with a clean close")
        audio_lines = re.findall(r"AUDIO[^\r\n]*", text)
        print("first start: %s" % audio_lines[-1])

        # ---- second start: the stored position and device setup come back
        program = Program(args, env, output)
        if not subprocess.run(args.emulator + [args.xtool, "wait", WINDOW, "90"], env=env).returncode == 0:
            fail("no window after the restart")
        if not wait_until(lambda: program.geometry()[:2] == [123, 77], 10):
            fail("the restarted window is at %s, not 123 77" % program.geometry()[:2])
        if not wait_until(lambda: len(re.findall(r"AUDIO[^\r\n]*", open(log, errors="replace").read()))
                          > len(audio_lines), 30):
            fail("no AUDIO line after the restart")
        again = re.findall(r"AUDIO[^\r\n]*", open(log, errors="replace").read())[-1]
        print("second start: %s" % again)
        if again != audio_lines[-1]:
            fail("the device setup differs after the restart")
        # A shortcut works right after the start, before any click: New
        # (Ctrl+N) resets the sound. The window used to keep the focus itself.
        resets = log_count(log, "Setting preset state to default")
        xdotool(env, "key", "ctrl+n")
        if not wait_until(lambda: log_count(log, "Setting preset state to default") > resets, 10):
            fail("Ctrl+N right after the start did nothing (the editor has no keyboard focus)")
        print("a shortcut right after the start: New")

        # Keys after clicks, and the name dialogs' focus, as a user meets them.
        if shutil.which("xdotool") is None:
            fail("xdotool is not installed (scripts/deps.sh installs it)")
        settle = 3.0 if args.emulator else 1.0
        check_keys_after_clicks(program, env, log, settle)
        check_name_dialogs_take_typed_names(program, env, home, settle)

        # The JACK server goes away: the program stays up and says so; a
        # server started again brings the sound back.
        check_meters_fall_silent(program, args, env, jack, log)
        jack.stop()
        if not wait_until(lambda: "No audio device is open" in open(log, errors="replace").read(), 30):
            fail("no word in the log that no audio device is open after jackd ended")
        if program.process.poll() is not None:
            fail("the program ended with the JACK server")
        check_jack_server_comes_back(program, args, env, log)
        program.close_and_wait()

        # SIGTERM and SIGHUP quit as the close button does: status 0, a clean
        # log, and the sound stored.
        state = os.path.join(home, ".config", "Orvane", "Lyrant-standalone.state")
        for number, sig in enumerate((signal.SIGTERM, signal.SIGHUP)):
            os.remove(state)
            program = Program(args, env, output)
            if not subprocess.run(args.emulator + [args.xtool, "wait", WINDOW, "90"], env=env).returncode == 0:
                fail("no window after a restart")
            # The window maps first and takes the editor's size and its place right after.
            wait_until(lambda: min(program.geometry()[2:]) >= 200, 30)
            time.sleep(1.0)
            position = [140 + 10 * number, 60]
            program.xtool("move", WINDOW, str(position[0]), str(position[1]))
            if not wait_until(lambda: program.geometry()[:2] == position, 10):
                fail("the window did not move: %s" % program.geometry())
            # The program has seen the move once its settings hold it (they
            # are saved 3 s after a change); the sound is stored only at quit.
            if not wait_until(lambda: [settings_values(settings).get(k) for k in ("WindowX", "WindowY")]
                              == [str(v) for v in position], 20):
                fail("the moved window's position never reached the settings")
            end_by_signal(program, sig)
            if not open(log, errors="replace").read().rstrip().endswith("Closing log file"):
                fail("after %s the log does not end with a clean close" % sig.name)
            if not os.path.exists(state):
                fail("after %s the sound was not stored" % sig.name)
            print("%s: clean quit" % sig.name)
        for test in (kept_sound_on_a_full_disk, closing_with_a_read_only_settings_folder, large_kept_sound,
                     jack_server_that_does_not_answer, favourites_survive_a_kill):
            test(args, env)
        check_sizes_and_tempo_without_device(args, env, settings, log, output)
        check_fit_under_window_manager(args, env, settings, output)
        unwritable_home_folders(args, env)
        latin1_presets_folder_in_the_log(args, env)
        display_end_keeps_the_sound(args, env)
        favourites_burst_survives_a_kill(args, env)
        quitting_while_the_browser_previews(args, env)
        ab_parked_edit_survives_a_restart(args, env)
        full_disk_as_a_user(args, env)
        print("program test passed")
        return 0
    finally:
        jack.stop()
        if os.environ.get("LYRANT_KEEP_TEST_HOME"):
            print("test home kept in " + home)
        else:
            shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
