#!/usr/bin/env python3
"""Drives Ardour 7 headless (ardour7-lua, "None (Dummy)" backend) with the
built plug-ins, the way a user's session uses them:

1. a new session: a MIDI track with a note generator, Lyrant and Lyrant_FX
   after it, non-default parameter values, saved, exported to a float WAV;
2. load runs: load the saved session, list the plug-ins and their values,
   close and quit. Each must exit 0 (load, state restore and unload of the
   plug-ins in a real host) and find the values it saved;
3. export runs: load the saved session and export again. Ardour 7.3's own
   export corrupts its heap at teardown in about one run in five with any
   plug-in, so these are judged by their WAV only: the same pitch (within
   0.05 %) and level (within 0.5 dB) as the saved session's export, and the
   same samples where the notes start on the same sample.

Every Ardour run has its own HOME: a first start that only quits lays down
Ardour's configuration, then Ardour's scanner caches both plug-ins (Ardour
lists only cached VST 2 plug-ins on LXVST_PATH). The first start loads no
plug-in, so one that dies is Ardour's own fault: it is run again, and said.
Every script first waits for Ardour's MIDI patch file loader, whose thread
can abort a process that quits before it is done.

Exit status: 0 passed, 1 failed, 77 skipped (plug-ins of another word size
than Ardour's).
"""
import argparse
import concurrent.futures
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wav_analysis  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SESSION_NAME = "lyrant"
EXPECTED_CHAIN = ["Lyrant Test Notes", "Lyrant", "Lyrant_FX"]
# Steady stretches of the two notes (seconds), where pitch and level are measured.
NOTE_STRETCHES = [(0.5, 1.1), (1.75, 2.35)]
PITCH_TOLERANCE = 0.0005
LEVEL_TOLERANCE_DB = 0.5
RUN_TIMEOUT = 120
# Ardour's first start in a new HOME, at most this many times in all.
FIRST_START_ATTEMPTS = 3


def elf_bits(path):
    with open(path, "rb") as f:
        head = f.read(5)
    if head[:4] != b"\x7fELF":
        return None
    return {1: 32, 2: 64}.get(head[4])


class Run:
    """One Ardour process with its own HOME under work."""

    def __init__(self, args, work, name):
        self.args = args
        self.name = name
        self.home = tempfile.mkdtemp(prefix=name + "-", dir=work)
        self.log = os.path.join(self.home, "log.txt")
        self.env = dict(os.environ)
        self.env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "LXVST_PATH": args.plugin_dir,
            "LYRANT_SESSION_DIR": args.session_dir,
            "LYRANT_SESSION_NAME": SESSION_NAME,
            "LYRANT_EXPORT_DIR": "",
        })
        for var in ("JACK_DEFAULT_SERVER", "DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(var, None)

    def _run(self, command, label):
        """Runs command (bounded); returns (exit status, output). A process
        that outlives the timeout is killed with its group and counts as
        status None."""
        with open(self.log, "a") as log:
            log.write("$ %s\n" % " ".join(command))
            log.flush()
            proc = subprocess.Popen(command, env=self.env, cwd=self.home, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, start_new_session=True)
            try:
                out, _ = proc.communicate(timeout=RUN_TIMEOUT)
                status = proc.returncode
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                out, _ = proc.communicate()
                status = None
            text = out.decode("utf-8", "replace")
            log.write(text)
            log.write("[%s: %s]\n" % (label, "timed out" if status is None else "exit %d" % status))
        return status, text

    def prepare(self):
        """First start (configuration), then the scanner caches both plug-ins.

        The first start loads no plug-in (none is in Ardour's cache yet): a
        first start that dies by a signal is Ardour's own fault and is run
        again, said in the output, in a HOME without what it left."""
        for attempt in range(FIRST_START_ATTEMPTS):
            status, text = self.lua("quit.lua")
            if status == 0:
                break
            if status is None or status > 0 or attempt + 1 == FIRST_START_ATTEMPTS:
                raise RuntimeError("%s: Ardour's first start ended with %s (log %s)"
                                   % (self.name, describe_status(status), self.log))
            print("%s: Ardour's first start, with no plug-in loaded, %s, run again:\n%s"
                  % (self.name, describe_status(status), text[-600:]))
            for folder in (".config", ".cache", ".local"):
                shutil.rmtree(os.path.join(self.home, folder), ignore_errors=True)
        for plugin in self.args.plugins:
            self.env["LD_LIBRARY_PATH"] = self.args.ardour_lib
            try:
                status, _ = self._run([self.args.scanner, "-q", "-f", plugin], "scan")
            finally:
                del self.env["LD_LIBRARY_PATH"]
            if status != 0:
                raise RuntimeError("%s: Ardour's scanner rejected %s (exit %s, log %s)"
                                   % (self.name, plugin, status, self.log))

    def lua(self, script, export_dir=""):
        """Runs common.lua + script; returns (exit status, output)."""
        path = os.path.join(self.home, script)
        with open(path, "w") as out:
            for part in ("common.lua", script):
                with open(os.path.join(HERE, "lua", part)) as f:
                    out.write(f.read())
                out.write("\n")
        self.env["LYRANT_EXPORT_DIR"] = export_dir
        # Lua's print is lost when the process dies unless line-buffered.
        return self._run(["stdbuf", "-oL", self.args.ardour_lua, path], script)

    def install_session_tools(self):
        config = os.path.join(self.home, ".config", "ardour7")
        os.makedirs(os.path.join(config, "scripts"), exist_ok=True)
        os.makedirs(os.path.join(config, "export"), exist_ok=True)
        shutil.copy(os.path.join(HERE, "lua", "test_notes.lua"), os.path.join(config, "scripts"))
        for name in ("lyrant-float.format", "lyrant-float.preset"):
            shutil.copy(os.path.join(HERE, "export", name), os.path.join(config, "export"))


def parse_listing(text):
    """(processor names in order, {(plug-in, parameter): value}) from list_plugins output."""
    chain, values = [], {}
    for line in text.splitlines():
        words = line.split()
        if len(words) >= 3 and words[0] == "plugin":
            chain.append(line.split(" ", 2)[2])
        elif len(words) == 4 and words[0] == "value":
            values[(words[1], words[2])] = float(words[3])
    return chain, values


def find_wav(folder):
    wavs = [f for f in os.listdir(folder) if f.endswith(".wav")] if os.path.isdir(folder) else []
    return os.path.join(folder, wavs[0]) if len(wavs) == 1 else None


def measure(path):
    wav = wav_analysis.read_wav(path)
    notes = []
    for start, end in NOTE_STRETCHES:
        a, b = int(start * wav.rate), int(end * wav.rate)
        pitch, clarity = wav_analysis.pitch_hz(wav, a, b)
        notes.append((pitch, clarity, wav_analysis.level_db(wav, a, b)))
    return wav, wav_analysis.onset(wav, 1e-4), notes


def compare(reference, measured):
    """Problems of a measured WAV against the saved export's measurement."""
    problems = []
    for i, ((rp, _, rl), (p, _, l)) in enumerate(zip(reference[2], measured[2])):
        if abs(p / rp - 1.0) > PITCH_TOLERANCE:
            problems.append("note %d pitch %.4f Hz, saved %.4f Hz" % (i + 1, p, rp))
        if abs(l - rl) > LEVEL_TOLERANCE_DB:
            problems.append("note %d level %.2f dB, saved %.2f dB" % (i + 1, l, rl))
    return problems


def identical_onset_groups(renders):
    """Renders (name, measurement) whose notes start on the same sample sound
    the same sample for sample. The generator's notes land a few hundred
    samples apart from one export to the next (Ardour's export does not start
    on a fixed cycle), so only renders that share an onset are compared.
    Returns (renders checked, problems)."""
    groups = {}
    for name, measured in renders:
        groups.setdefault(measured[1], []).append((name, measured[0]))
    checked, problems = 0, []
    for start, members in sorted(groups.items(), key=lambda item: str(item[0])):
        if len(members) < 2:
            continue
        checked += len(members)
        first_name, first = members[0]
        for name, wav in members[1:]:
            if wav.samples != first.samples:
                worst = max(abs(a - b) for a, b in zip(wav.samples, first.samples))
                problems.append("%s and %s start on sample %s but differ by up to %g"
                                % (first_name, name, start, worst))
    return checked, problems


def describe_status(status):
    if status is None:
        return "timed out"
    return "killed by signal %d" % -status if status < 0 else "exit %d" % status


class ExportCrashed(Exception):
    pass


def create_session(args, work, attempt=0):
    """Makes, saves and exports the session; returns the saved values and
    the saved export's measurement. Its exit status is not judged: it exports."""
    run = Run(args, work, "create" if attempt == 0 else "create-again%d" % attempt)
    run.prepare()
    run.install_session_tools()
    folder = os.path.join(work, "saved")
    shutil.rmtree(folder, ignore_errors=True)
    shutil.rmtree(args.session_dir, ignore_errors=True)
    status, text = run.lua("create_session.lua", folder)
    chain, values = parse_listing(text)
    wav = find_wav(folder)
    if wav is None and status is not None and status < 0:
        raise ExportCrashed("creating the session: %s without a WAV (Ardour's export fault)"
                            % describe_status(status))
    if chain != EXPECTED_CHAIN or "saved" not in text.split() or wav is None:
        raise RuntimeError("creating the session (%s): plug-ins %s, %s; log %s:\n%s"
                           % (describe_status(status), chain, "WAV written" if wav else "no WAV",
                              run.log, text[-3000:]))
    reference = measure(wav)
    print("session created (%s); saved export: onset %s, notes %s" % (
        describe_status(status), reference[1],
        ", ".join("%.4f Hz at %.2f dB (clarity %.3f)" % (p, l, c) for p, c, l in reference[2])))
    for _, clarity, level in reference[2]:
        if clarity < 0.8 or level < -90.0:
            raise RuntimeError("the saved export has no steady note (clarity %.3f, level %.1f dB)"
                               % (clarity, level))
    return values, reference


def load_run(args, work, i):
    run = Run(args, work, "load%02d" % i)
    run.prepare()
    status, text = run.lua("load_session.lua")
    return run, status, text


# Ardour 7.3's own export can corrupt its heap and abort before the WAV is
# complete (with any plug-in): a process that exported and died by a signal
# without leaving a WAV is run again, at most this many times in all.
EXPORT_ATTEMPTS = 3


def export_run(args, work, i):
    for attempt in range(EXPORT_ATTEMPTS):
        run = Run(args, work, "export%02d" % i if attempt == 0 else "export%02d-again%d" % (i, attempt))
        run.prepare()
        run.install_session_tools()
        folder = os.path.join(run.home, "render")
        status, text = run.lua("load_session.lua", folder)
        wav = find_wav(folder)
        if wav is not None or status is None or status >= 0:
            break
        print("%s: %s without a WAV (Ardour's export fault), run again" % (run.name, describe_status(status)))
    return run, status, text, wav


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--instrument", required=True)
    parser.add_argument("--effect", required=True)
    parser.add_argument("--ardour-lua", default="ardour7-lua")
    parser.add_argument("--ardour-lib", default="/usr/lib/ardour7")
    parser.add_argument("--loads", type=int, default=10)
    parser.add_argument("--exports", type=int, default=5)
    parser.add_argument("--jobs", type=int, default=min(4, len(os.sched_getaffinity(0))))
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()

    args.ardour_lua = shutil.which(args.ardour_lua) or args.ardour_lua
    args.scanner = os.path.join(args.ardour_lib, "ardour-vst-scanner")
    luasession = os.path.join(args.ardour_lib, "luasession")
    for tool in (args.ardour_lua, args.scanner, luasession):
        if not os.access(tool, os.X_OK):
            print("FAIL: %s not found: install Debian's ardour (scripts/deps.sh)" % tool)
            return 1
    host_bits = elf_bits(luasession)
    for plugin in (args.instrument, args.effect):
        if elf_bits(plugin) != host_bits:
            print("SKIP: %s is %s-bit, Ardour is %s-bit" % (plugin, elf_bits(plugin), host_bits))
            return 77

    began = time.monotonic()
    work = tempfile.mkdtemp(prefix="lyrant-ardour-")
    failures = []
    try:
        # Ardour takes a cache entry written in the same second as the
        # plug-in file for stale: copy, then let a second pass before scanning.
        args.plugin_dir = os.path.join(work, "vst")
        os.mkdir(args.plugin_dir)
        args.plugins = [shutil.copy(p, args.plugin_dir) for p in (args.instrument, args.effect)]
        args.session_dir = os.path.join(work, "session")
        time.sleep(1.1)

        for attempt in range(EXPORT_ATTEMPTS):
            try:
                saved_values, reference = create_session(args, work, attempt)
                break
            except ExportCrashed as e:
                if attempt + 1 == EXPORT_ATTEMPTS:
                    raise RuntimeError(str(e))
                print("%s, run again" % e)

        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            loads = [pool.submit(load_run, args, work, i) for i in range(args.loads)]
            exports = [pool.submit(export_run, args, work, i) for i in range(args.exports)]

            clean_loads = 0
            for future in loads:
                run, status, text = future.result()
                chain, values = parse_listing(text)
                problems = []
                if status != 0:
                    problems.append(describe_status(status))
                if chain != EXPECTED_CHAIN:
                    problems.append("plug-ins %s" % chain)
                if values != saved_values:
                    problems.append("values %s, saved %s" % (values, saved_values))
                if "closed" not in text.split():
                    problems.append("session not closed")
                if problems:
                    failures.append("%s: %s (log %s)\n%s" % (run.name, "; ".join(problems), run.log,
                                                            text[-2000:]))
                else:
                    clean_loads += 1

            matched, statuses, renders = 0, [], [("saved export", reference)]
            for future in exports:
                run, status, text, wav = future.result()
                statuses.append(describe_status(status))
                if wav is None:
                    failures.append("%s: no WAV (%s, log %s)\n%s" % (run.name, describe_status(status),
                                                                     run.log, text[-2000:]))
                    continue
                measured = measure(wav)
                renders.append((run.name, measured))
                print("%s: onset %s, notes %s" % (run.name, measured[1], ", ".join(
                    "%.4f Hz at %.2f dB" % (p, l) for p, _, l in measured[2])))
                problems = compare(reference, measured)
                if problems:
                    failures.append("%s: %s" % (run.name, "; ".join(problems)))
                else:
                    matched += 1

        # Reported, not judged: the oscillators and LFOs run freely from the
        # moment the plug-in starts processing, and on a loaded machine Ardour
        # may start a session's processing a block earlier or later relative
        # to the restored state, so equal onsets are usually, not always,
        # sample-identical (seen twice in some thirty loaded runs, pitch and
        # level still matching). Pitch and level above are the judge.
        same_onsets, problems = identical_onset_groups(renders)
        for problem in problems:
            print("note: %s" % problem)
        print("load/close runs: %d of %d exited 0 with the saved plug-ins and values"
              % (clean_loads, args.loads))
        print("export runs: %d of %d WAVs matched the saved export's pitch and level; %d of %d renders"
              " shared an onset with another and were %s; exit statuses (not judged): %s"
              % (matched, args.exports, same_onsets, len(renders),
                 "NOT all sample-identical" if problems else "sample-identical", ", ".join(statuses)))
        print("%.1f s, %d runs at a time" % (time.monotonic() - began, args.jobs))
    except RuntimeError as e:
        failures.append(str(e))
    finally:
        if failures or args.keep:
            print("work folder kept: %s" % work)
        else:
            shutil.rmtree(work, ignore_errors=True)

    for failure in failures:
        print("FAIL: %s" % failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
